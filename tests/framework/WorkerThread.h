#pragma once

#include "Job.h"
#include "JobEvent.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <future>

// A thread with an event loop for the objects a test puts there, and a way to
// run code in it and wait for the end. The code travels as a fire-and-forget
// job, whose hand-over ThreadSanitizer sees.
class WorkerThread : public QThread
{
public:
    explicit WorkerThread(Priority priority = InheritPriority)
    {
        target.moveToThread(this);
        start(priority);
    }

    ~WorkerThread() override
    {
        quit();
        wait();
    }

    void runAndWait(std::function<void()> code)
    {
        auto *call = new Call(std::move(code));
        std::future<void> finished = call->done.get_future();
        call->post(&target);
        finished.wait();
    }

private:
    struct Target : QObject
    {
        bool event(QEvent *e) override { return Media::JobEvent::handle(e) || QObject::event(e); }
    };

    struct Call : Media::Job
    {
        explicit Call(std::function<void()> code)
            : code(std::move(code))
        {
            noReply = true;
            autoDelete = true;
        }
        void run() override
        {
            code();
            done.set_value();
        }
        std::function<void()> code;
        std::promise<void> done;
    };

    Target target;
};
