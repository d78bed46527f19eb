#include "media/ui/load_file_dialog.h"

#include <QApplication>

#include "base/options.h"
#include "media/load_file.h"
#include "media/ui/file_questions.h"

// Each entry is the text's description followed by its patterns, which Qt reads from the last
// parenthesised group.
const char* const kLoadFileFilter =
    "All supported filetypes (*.rom, *.bin, *sna, *.caq, *.bas, *.wav, *.ram, *.txt, *.zip) "
    "(*.rom *.bin *.sna *.caq *.bas *.wav *.ram *.txt *.zip);;"
    "ROM files (*.rom);;BIN files (*.bin);;SNA files (*.sna);;CAQ files (*.caq);;BAS files (*.bas);;"
    "WAV files (*.wav);;RAM files (*.ram);;TXT files (*.txt);;ZIP files (*.zip);;"
    "All files(*.*)";

int ShowLoadFileDialog()
{
    const std::string path = AskOpenFileName(QApplication::activeWindow(), "Open",
                                             QString::fromStdString(g_currentFileFolder), kLoadFileFilter);
    if (path.empty())
        return 0;
    LoadFile(path);
    return 1;
}
