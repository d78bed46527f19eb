#include "media/ui/load_file_dialog.h"

// The dialog comes with the loaders; until then nothing is chosen.
int ShowLoadFileDialog() { return 0; }
