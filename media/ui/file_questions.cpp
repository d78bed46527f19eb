/*
 * Asks for a file name to open or save, through the g_uiQuestions hook when one is set and
 * otherwise through Qt's dialog. Either answer, the empty one of a cancel included, is passed to
 * NoteFileDialogChoice before it is returned.
 */
#include "media/ui/file_questions.h"

#include <QFileDialog>

#include "base/dialog_folder.h"
#include "frontend/ui/questions.h"

std::string AskOpenFileName(QWidget* owner, const QString& title, const QString& folder, const QString& filter)
{
    // The hook gets just the title and filter; owner and folder matter to the Qt dialog alone.
    const std::string chosen = g_uiQuestions.askOpenFile
                                   ? g_uiQuestions.askOpenFile(title.toStdString(), filter.toStdString())
                                   : QFileDialog::getOpenFileName(owner, title, folder, filter).toStdString();
    NoteFileDialogChoice(chosen);
    return chosen;
}

std::string AskSaveFileName(QWidget* owner, const QString& title, const QString& initial, const QString& filter)
{
    const std::string chosen = g_uiQuestions.askSaveFile
                                   ? g_uiQuestions.askSaveFile(title.toStdString(), filter.toStdString())
                                   : QFileDialog::getSaveFileName(owner, title, initial, filter).toStdString();
    NoteFileDialogChoice(chosen);
    return chosen;
}
