// File -> Load File: the Open dialog in front of LoadFile.
#pragma once

/// The Open dialog's filter, entries separated by ";;", the first selected.
extern const char* const kLoadFileFilter;

/// 1 when a file was chosen (and handed to LoadFile), 0 when the dialog was cancelled.
int ShowLoadFileDialog();
