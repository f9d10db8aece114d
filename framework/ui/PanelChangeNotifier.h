#pragma once

#include <QObject>

namespace Media {

class Panel;

// Tells that a panel's knobs changed by a signal that carries nothing: a
// panel widget of another thread learns of it without a handle crossing
// Qt's event queue, whose order ThreadSanitizer cannot see, and copies the
// knob list by a job.
//
// Lives in the panel's thread as a QObject child of the panel, one for each
// panel, shared by every widget of it; dies with the panel.
class PanelChangeNotifier : public QObject
{
    Q_OBJECT
public:
    // The panel's thread: its notifier, made on first use.
    static PanelChangeNotifier *of(Panel *panel);

signals:
    void changed();

private:
    explicit PanelChangeNotifier(Panel *panel);
};

} // namespace Media
