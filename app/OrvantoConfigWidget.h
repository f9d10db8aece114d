#pragma once

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace Media {
class MultiPanelWidget;
}

// A configuration page: the panels of some engines in one column and, on the
// engines page, the Save button below them. GUI thread.
class OrvantoConfigWidget : public QWidget
{
    Q_OBJECT
public:
    OrvantoConfigWidget();

    // Lays the page out once its panels are added.
    void complete(bool saveButton);
    // Without a Save button, does nothing.
    void setSaveEnabled(bool enabled);
    QPushButton *saveButton() const { return button; }

    Media::MultiPanelWidget *const multiPanelWidget;

signals:
    void saveRequested();

private:
    QVBoxLayout *const layout;
    QPushButton *button = nullptr;
    bool refocusSave = false; // Save had the focus when it was disabled
};
