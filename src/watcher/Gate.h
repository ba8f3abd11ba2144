#pragma once

#include <QObject>

#include <memory>

#include <qcoro/qcorotask.h>

// What a coroutine waits on until someone opens it. It opens once, from the
// event loop, so that whoever opens it goes on first.
class Gate : public QObject {
    Q_OBJECT

public:
    // Its waiter goes on inside the opening: it is deleted from the event loop.
    static std::shared_ptr<Gate> make();
    void open();
    // Resumes once the gate is open; at once when it is already.
    QCoro::Task<> passed();

Q_SIGNALS:
    void opened();

private:
    bool opening = false;
    bool isOpen = false;
};
