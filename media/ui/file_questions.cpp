/*
 * Passes each file question to the hook in g_uiQuestions when one is set, otherwise to Qt's own
 * dialog.
 */
#include "media/ui/file_questions.h"

#include <QFileDialog>

#include "frontend/ui/questions.h"

std::string AskOpenFileName(QWidget* owner, const QString& title, const QString& folder, const QString& filter)
{
    // The hook receives title and filter; owner and starting folder matter to the Qt dialog alone.
    if (g_uiQuestions.askOpenFile)
        return g_uiQuestions.askOpenFile(title.toStdString(), filter.toStdString());
    return QFileDialog::getOpenFileName(owner, title, folder, filter).toStdString();
}

std::string AskSaveFileName(QWidget* owner, const QString& title, const QString& initial, const QString& filter)
{
    if (g_uiQuestions.askSaveFile)
        return g_uiQuestions.askSaveFile(title.toStdString(), filter.toStdString());
    return QFileDialog::getSaveFileName(owner, title, initial, filter).toStdString();
}
