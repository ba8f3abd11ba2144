#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

// Blocking work (script runs, exports, picture conversion, PDF reading) runs on
// a pool of its own. Qt's shared pool stays free for Qt itself, which scales
// pages there while the presenter paints: long waits on it would freeze the
// main thread.
namespace Background {
QThreadPool* pool();

template <typename Work>
auto run(Work&& work) {
    return QtConcurrent::run(pool(), std::forward<Work>(work));
}
}  // namespace Background
