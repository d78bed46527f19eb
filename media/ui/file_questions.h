// The file dialogs of the media windows: the real ones, unless a test answers instead.
#pragma once

#include <QString>
#include <string>

class QWidget;

/// An existing file ("" for Cancel).
std::string AskOpenFileName(QWidget* owner, const QString& title, const QString& folder, const QString& filter);
/// A new or existing file name ("" for Cancel).
std::string AskSaveFileName(QWidget* owner, const QString& title, const QString& initial, const QString& filter);
