/*
 * Feeds the view from one stored presentation. setEntry() and setFamily() keep their input and
 * call rebuild(), which swaps in a new presentation, refills the row maps and emits changed() only
 * when the result differs. The getters read that stored state, so they agree with each other.
 * Opening and copying look up a row by its index there and answer through two timed notices, which
 * have a signal of their own.
 */
#include "WidgetViewModel.h"

#include <QGuiApplication>
#include <QPointer>

#include "DesktopServices.h"
#include "Glyphs.h"
#include "MacProvider.h"
#include "ViewText.h"

namespace lanternfig {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The id goes along so that the view can compare it with copiedRowId and mark the right tile.
QVariantMap rowMap(const WidgetPresentation::Row& row) {
    return QVariantMap{
        {"port", row.port},
        {"portText", QString::number(row.port)},
        {"title", viewText(row.title)},
        {"exposed", row.exposed},
        {"link", row.openURL.has_value()},
        {"accessibleLabel", qs(row.accessibleLabel)},
        {"accessibleHint", qs(row.accessibleHint)},
        {"copyLabel", qs(row.copyLabel)},
        {"id", qs(row.id)},
    };
}

}  // namespace

// Starts from an entry made of empty data, so the getters have a real presentation to read before
// the first setEntry().
WidgetViewModel::WidgetViewModel(Opener opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)), entry_(MacProvider::entry(WidgetData::empty(), Timestamp::now())) {
    connect(&copiedRow_, &ActionNotice::changed, this, &WidgetViewModel::noticeChanged);
    connect(&openFailure_, &ActionNotice::changed, this, &WidgetViewModel::noticeChanged);
    rebuild();
}

void WidgetViewModel::setEntry(const WidgetEntryValue& entry) {
    entry_ = entry;
    rebuild();
}

void WidgetViewModel::setFamily(WidgetContent::Family family) {
    family_ = family;
    rebuild();
}

void WidgetViewModel::rebuild() {
    WidgetPresentation presentation = WidgetPresentation::make(entry_, family_, MacProvider::staleAfter);
    // The entry's date moves with every reading; only what is drawn counts.
    if (built_ && presentation.family == presentation_.family && presentation.content == presentation_.content) {
        return;
    }
    built_ = true;
    presentation_ = std::move(presentation);
    // The maps are refilled before the signal, as bindings read rows() again as soon as it is
    // emitted.
    rows_.clear();
    for (const auto& r : presentation_.rows) rows_.append(rowMap(r));
    emit changed();
}

// The index comes from the view, so it is checked at both ends. The pointer holds only until the
// next rebuild() replaces the rows.
const WidgetPresentation::Row* WidgetViewModel::row(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= presentation_.rows.size()) return nullptr;
    return &presentation_.rows[static_cast<std::size_t>(index)];
}

void WidgetViewModel::open(int index) {
    const auto* r = row(index);
    if (!r || !r->openURL || !opener_) return;
    // An earlier failure is taken down first, so it is not read as the answer to this attempt.
    openFailure_.clear();
    // The answer may arrive after the model is gone; the guarded pointer is null by then and the
    // answer is dropped.
    opener_(QUrl(qs(*r->openURL), QUrl::StrictMode), [self = QPointer<WidgetViewModel>(this)](const QString& failure) {
        if (self) self->openFailure_.show(failure);
    });
}

void WidgetViewModel::copy(int index) {
    const auto* r = row(index);
    if (!r) return;
    SystemClipboard().setText(qs(r->copyText));
    // The id is kept rather than the index, so the mark stays with its row when a new reading
    // moves it.
    copiedRow_.show(qs(r->id));
}

QString WidgetViewModel::headerName() const { return viewText(presentation_.headerName); }
QString WidgetViewModel::badgeText() const { return presentation_.badge ? qs(presentation_.badge->text) : QString(); }
QString WidgetViewModel::badgeAccessibleLabel() const {
    return presentation_.badge ? qs(presentation_.badge->accessibleLabel) : QString();
}
QString WidgetViewModel::emptyGlyph() const {
    return presentation_.emptyState ? glyph(presentation_.emptyState->symbol) : QString();
}
QString WidgetViewModel::emptyMessage() const {
    return presentation_.emptyState ? qs(presentation_.emptyState->message) : QString();
}
QString WidgetViewModel::footerText() const { return presentation_.footer ? qs(presentation_.footer->text) : QString(); }
QString WidgetViewModel::glyph(WidgetSymbol symbol) {
    switch (symbol) {
        case WidgetSymbol::productMark: return {};
        case WidgetSymbol::network: return Glyphs::text("network");
        case WidgetSymbol::copy: return Glyphs::text("copy");
        case WidgetSymbol::copied: return Glyphs::text("check");
        case WidgetSymbol::lockOff: return Glyphs::text("lock-open");
        case WidgetSymbol::sync: return Glyphs::text("sync");
        case WidgetSymbol::sleep: return Glyphs::text("sleep");
    }
    return {};
}


}  // namespace lanternfig
