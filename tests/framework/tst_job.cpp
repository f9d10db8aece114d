/*
 * Exercises Job, a unit of work posted to a target QObject. post() returns the job, run() executes
 * in the target's thread, and when a reply is expected finished() runs back in the posting thread,
 * with exec() waiting by processing events. RecordingJob writes its runs, finishes and threads
 * into a Record that lives outside the job, so self-deleting jobs can still be checked. Target
 * creates a Probe in a chosen WorkerThread and removes it there. Two cases end the application's
 * or a thread's event loop while exec() waits, so they run in child processes registered with
 * ChildRegistration.
 */
#include "ChildProcess.h"
#include "Job.h"
#include "JobEvent.h"
#include "JobWaiter.h"
#include "Latch.h"
#include "Probe.h"
#include "WorkerThread.h"

#include <QtTest>

#include <atomic>
#include <thread>

using Media::Job;
using Media::JobWaiter;
using Media::Probe;
using Media::ResourcePtr;

namespace {

// What a job saw; outlives jobs that delete themselves.
struct Record
{
    // Atomics, because run() writes from the worker thread while the test thread reads.
    std::atomic<int> runs{ 0 };
    std::atomic<int> finishes{ 0 };
    std::atomic<QThread *> runThread{ nullptr };
    std::atomic<QThread *> finishThread{ nullptr };
};

class RecordingJob : public Job
{
public:
    explicit RecordingJob(Record &record, std::function<void()> work = {})
        : record(record)
        , work(std::move(work))
    { }

protected:
    // The run is counted only after work() returns, so a job blocked in its work does not count as
    // run yet.
    void run() override
    {
        record.runThread = QThread::currentThread();
        if (work)
            work();
        ++record.runs;
    }
    void finished() override
    {
        record.finishThread = QThread::currentThread();
        ++record.finishes;
    }

private:
    // A reference, so the counts outlive an autoDelete job.
    Record &record;
    std::function<void()> work;
};

// A resource made in the worker's thread, removed there when done.
class Target
{
public:
    // With a worker, the Probe is created inside runAndWait so that it belongs to that thread and
    // posted jobs run there. The destructor removes it in the same thread.
    explicit Target(WorkerThread *worker = nullptr)
        : worker(worker)
    {
        if (worker)
            worker->runAndWait([this] { object = new Probe; });
        else
            object = new Probe;
    }
    ~Target()
    {
        if (worker)
            worker->runAndWait([this] { object->remove(); });
        else
            object->remove();
    }
    QObject *get() const { return object.data(); }

private:
    WorkerThread *worker;
    ResourcePtr object;
};

// exec() while the waiting loop is ended from outside: the job must have had
// its reply processed when exec() returns.
int waitThroughEnd(const std::function<void()> &endWaitingLoop, WorkerThread &targetThread)
{
    // The job opens started and then blocks in the target thread. The single-shot can fire only
    // while exec() processes events in this thread; it waits for started, ends the loop, and then
    // lets the job finish. exec() must still wait for the reply.
    Target target(&targetThread);
    Record record;
    Latch started;
    Latch release;
    RecordingJob job(record, [&] {
        started.open();
        release.waitOpen();
    });
    QTimer::singleShot(0, [&] {
        started.waitOpen();
        endWaitingLoop();
        release.open();
    });
    job.post(target.get())->exec();
    // Becomes the child's exit code: 0 only if finished() ran exactly once and the job is no
    // longer pending.
    return record.finishes == 1 && !job.isPending() ? 0 : 1;
}

TestSupport::ChildRegistration execOutlastsApplicationExit("execOutlastsApplicationExit", [] {
    WorkerThread targetThread;
    return waitThroughEnd([] { QCoreApplication::exit(0); }, targetThread);
});

// quit() is called from inside the waiting thread's own event processing, ending the loop that
// exec() runs in; result stays -1 if runAndWait never ran the lambda.
TestSupport::ChildRegistration execOutlastsThreadQuit("execOutlastsThreadQuit", [] {
    WorkerThread targetThread;
    WorkerThread waiting;
    int result = -1;
    waiting.runAndWait([&] { result = waitThroughEnd([&] { waiting.quit(); }, targetThread); });
    return result;
});

} // namespace

class TestJob : public QObject
{
    Q_OBJECT
private slots:
    // noReply with autoDelete: post() does not run the job inline, and sendPostedEvents delivers
    // it here because the target lives in this thread. The job runs once and deletes itself, and
    // finished() never runs since no reply is sent.
    void fireAndForgetRunsLaterAndDeletesItself()
    {
        Target target;
        Record record;
        auto *job = new RecordingJob(record);
        job->noReply = true;
        job->autoDelete = true;
        bool deleted = false;
        connect(job, &QObject::destroyed, [&] { deleted = true; });
        job->post(target.get());
        QCOMPARE(record.runs.load(), 0); // never inside post()
        QCoreApplication::sendPostedEvents();
        QCOMPARE(record.runs.load(), 1);
        QVERIFY(deleted);
        QCOMPARE(record.finishes.load(), 0);
    }

    // run() blocks in the worker until a timer in this thread fires, so the test passes only if
    // exec() processes events while waiting. exec() returns the job itself.
    void waitedForAcrossThreads()
    {
        WorkerThread worker;
        Target target(&worker);
        Record record;
        Latch timerFired;
        bool seenDuringRun = false;
        RecordingJob job(record, [&] { seenDuringRun = timerFired.waitOpen(); });
        // Only this thread's event processing during exec() can open the gate.
        QTimer::singleShot(0, [&] { timerFired.open(); });
        QCOMPARE(job.post(target.get())->exec(), &job);
        QVERIFY(seenDuringRun);
        QCOMPARE(record.runThread.load(), &worker);
        QCOMPARE(record.finishThread.load(), thread());
        QCOMPARE(record.finishes.load(), 1);
        QVERIFY(!job.isPending());
    }

    void repostWhilePendingIsIgnored_data()
    {
        QTest::addColumn<bool>("targetInWorker");
        QTest::newRow("target in this thread") << false;
        QTest::newRow("target in a worker") << true;
    }

    // A second post while the job is pending returns the job without queuing it again, so exec()
    // sees one run and one finish. In both rows, posting again after the finish runs it a second
    // time.
    void repostWhilePendingIsIgnored()
    {
        QFETCH(bool, targetInWorker);
        WorkerThread worker;
        Target target(targetInWorker ? &worker : nullptr);
        Record record;
        RecordingJob job(record);
        job.post(target.get());
        QCOMPARE(job.post(target.get()), &job);
        job.exec();
        QCOMPARE(record.runs.load(), 1);
        QCOMPARE(record.finishes.load(), 1);
        job.post(target.get())->exec(); // its life is over: it may go again
        QCOMPARE(record.runs.load(), 2);
        QCOMPARE(record.finishes.load(), 2);
    }

    // The first waiter claims the job, so the second holds none. Its wait() returns without
    // processing events, which leaves the job unrun until first.wait().
    void waiterSkipsJobWithAWaiter()
    {
        Target target;
        Record record;
        RecordingJob job(record);
        job.post(target.get());
        JobWaiter first(&job);
        JobWaiter second(&job);
        second.wait(); // holds no job: returns without processing events
        QCOMPARE(record.runs.load(), 0);
        first.wait();
        QCOMPARE(record.finishes.load(), 1);
    }

    // A pending job that sends no reply cannot be waited for: exec() returns
    // at once instead of waiting for ever.
    void waiterSkipsPendingJobWithoutReply()
    {
        WorkerThread worker;
        Target target(&worker);
        Record record;
        Latch release;
        // The job blocks until released, so it is still pending when exec() returns; after the
        // release it stops being pending without any finished() call.
        RecordingJob job(record, [&] { release.waitOpen(); });
        job.noReply = true;
        job.post(target.get())->exec();
        QVERIFY(job.isPending());
        release.open();
        QTRY_VERIFY(!job.isPending());
        QCOMPARE(record.runs.load(), 1);
        QCOMPARE(record.finishes.load(), 0);
    }

    void execOutlastsTheEndOfItsLoop_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("QCoreApplication::exit") << "execOutlastsApplicationExit";
        QTest::newRow("QThread::quit") << "execOutlastsThreadQuit";
    }

    void execOutlastsTheEndOfItsLoop()
    {
        QFETCH(QString, entry);
        // The child must exit normally with code 0, so exec() survived the end of its loop and saw
        // the reply.
        const auto result = TestSupport::runChild(entry);
        QVERIFY(result.finished && !result.crashed());
        QCOMPARE(result.exitCode, 0);
    }

    void eventWithoutJobIsAccepted()
    {
        Target target;
        // A JobEvent with no job; ignoring it first means the later isAccepted() result comes from
        // the target's event handling.
        Media::JobEvent e(nullptr);
        e.ignore();
        QVERIFY(QCoreApplication::sendEvent(target.get(), &e));
        QVERIFY(e.isAccepted());
    }
};

ORV_TEST_MAIN(TestJob)
#include "tst_job.moc"
