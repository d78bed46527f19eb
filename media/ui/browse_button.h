// The browse button of the binary dialogs: 24 x 23 pixels at (314, 28), its picture drawn here.
#pragma once

class QPushButton;
class QWidget;

QPushButton* MakeBrowseButton(QWidget* dialog, const char* id);
