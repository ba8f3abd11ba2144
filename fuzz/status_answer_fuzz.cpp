// The status answer of a presentation application: slide number, US, title.

#include "Fuzz.h"

#include "presenters/Presenter.h"
#include "service/Constants.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer = QString::fromUtf8(Fuzz::bytes(data, size));
    // The app name passed in must come back unchanged in the show.
    const std::optional<Show> show = readStatus(QStringLiteral("keynote"), answer);
    if (!show) return 0;
    Fuzz::require(show->app == QStringLiteral("keynote"), "the show is the presenter's");
    Fuzz::require(show->index >= 0, "a show's slide is never before the first");
    Fuzz::require(!show->title.isEmpty(), "a show always has a title");
    // The field before the first US, read as an integer, counts slides from 1, while show->index
    // counts from 0: an answer starting "3" gives index 2.
    Fuzz::require(answer.section(US, 0, 0).toInt() == show->index + 1, "the slide is the number answered");
    return 0;
}
