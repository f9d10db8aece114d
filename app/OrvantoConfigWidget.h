#pragma once

#include <QWidget>

class QLabel;
class SaveOutcomeLine;
class QPushButton;
class QVBoxLayout;

namespace Media {
class MultiPanelWidget;
}

// A configuration page: the panels of some engines in one column and, on the
// engines page, the Save button below them with the outcome of the last save
// under it. GUI thread.
class OrvantoConfigWidget : public QWidget
{
    Q_OBJECT
public:
    OrvantoConfigWidget();

    // Lays the page out once its panels are added.
    void complete(bool saveButton);
    // Without a Save button, these two do nothing.
    void setSaveEnabled(bool enabled);
    // Shows `message` under Save until the next save ends, whole, on as many
    // lines as the page's width needs, and as the tooltip. A success shows in
    // the page's text colour, a failure in its bright one; a warning, whether
    // or not the file was saved, in a colour of its own.
    void showSaveResult(bool success, const QString &message, bool warning = false);
    QPushButton *saveButton() const { return button; }
    QLabel *saveStatus() const;

    Media::MultiPanelWidget *const multiPanelWidget;

signals:
    void saveRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *const layout;
    QPushButton *button = nullptr;
    SaveOutcomeLine *status = nullptr; // hidden until there is an outcome to show
    bool refocusSave = false; // Save had the focus when it was disabled
};
