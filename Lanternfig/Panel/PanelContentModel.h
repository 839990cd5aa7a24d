#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>
#include <vector>

#include "FreshTracker.h"
#include "GoneLineModel.h"
#include "KillOverlayModel.h"
#include "PanelMotion.h"
#include "PanelState.h"
#include "ServerListModel.h"

namespace lanternfig {

class AppModel;

// The panel content of one host (the popover or the floating panel): the
// header's count, the body's state, the rows, the recently stopped section,
// the footer and the stop overlay of this host's surface. Every text and
// every choice is made here; PanelContent.qml only binds. The host keeps
// this model alive longer than any view that shows it.
class PanelContentModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel's host")
    Q_PROPERTY(bool floating READ floating CONSTANT)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY stateChanged)
    Q_PROPERTY(int serverCount READ serverCount NOTIFY stateChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY stateChanged)
    // "looking", "error", "empty" or "list".
    Q_PROPERTY(QString body READ bodyName NOTIFY stateChanged)
    Q_PROPERTY(QString scanError READ scanError NOTIFY stateChanged)
    Q_PROPERTY(bool cards READ cards NOTIFY densityChanged)
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY stateChanged)
    Q_PROPERTY(QString hiddenText READ hiddenText NOTIFY stateChanged)
    Q_PROPERTY(bool hasLastScan READ hasLastScan NOTIFY stateChanged)
    Q_PROPERTY(double lastScanMs READ lastScanMs NOTIFY stateChanged)
    Q_PROPERTY(int goneCount READ goneCount NOTIFY goneChanged)
    Q_PROPERTY(QString goneToggleText READ goneToggleText NOTIFY goneChanged)
    Q_PROPERTY(bool showGone READ showGone WRITE setShowGone NOTIFY goneChanged)
    Q_PROPERTY(lanternfig::GoneLineModel* goneLines READ goneLines CONSTANT)
    Q_PROPERTY(lanternfig::ServerListModel* list READ list CONSTANT)
    Q_PROPERTY(lanternfig::KillOverlayModel* overlay READ overlay CONSTANT)
    Q_PROPERTY(bool detached READ detached WRITE setDetached NOTIFY hostChanged)
    Q_PROPERTY(bool ghostEnabled READ ghostEnabled WRITE setGhostEnabled NOTIFY hostChanged)
    Q_PROPERTY(QString detachHelp READ detachHelp NOTIFY hostChanged)
    Q_PROPERTY(QString detachLabel READ detachLabel NOTIFY hostChanged)
    // The fixed texts (PanelTexts) and the popover's width for the density
    // (PanelGeometry's default sizes).
    Q_PROPERTY(QString titleText READ titleText CONSTANT)
    Q_PROPERTY(QString settingsText READ settingsText CONSTANT)
    Q_PROPERTY(QString ghostText READ ghostText CONSTANT)
    Q_PROPERTY(QString ghostHelp READ ghostHelp CONSTANT)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)
    Q_PROPERTY(QString closeHelp READ closeHelp CONSTANT)
    Q_PROPERTY(QString lookingText READ lookingText CONSTANT)
    Q_PROPERTY(QString keepTryingText READ keepTryingText CONSTANT)
    Q_PROPERTY(QString hiddenHelpText READ hiddenHelpText CONSTANT)
    Q_PROPERTY(QString quitText READ quitText CONSTANT)
    Q_PROPERTY(int defaultWidth READ defaultWidth NOTIFY densityChanged)
    Q_PROPERTY(lanternfig::PanelMotion motion READ motion CONSTANT)

    static QString text(std::string_view fixed) { return QString::fromUtf8(fixed.data(), qsizetype(fixed.size())); }

public:
    using Clock = std::function<Timestamp()>;

    PanelContentModel(PanelSurface surface, KillCoordinator* coordinator, FreshTracker::Schedule schedule = {},
                      Clock clock = Timestamp::now, QObject* parent = nullptr);

    // Keeps the state and the rows' actions in step with the application's model.
    void follow(AppModel& model, std::function<ServerActions()> makeActions);

    void setState(PanelState state);
    const PanelState& state() const { return state_; }
    void setActions(ServerActions actions) { list_.setActions(std::move(actions)); }

    bool floating() const { return surface_ == PanelSurface::floating; }
    bool hasScanned() const { return state_.hasScanned; }
    int serverCount() const { return int(state_.servers.size()); }
    QString countText() const;
    static QString titleText() { return text(PanelTexts::title); }
    static QString settingsText() { return text(PanelTexts::settings); }
    static QString ghostText() { return text(PanelTexts::ghost); }
    static QString ghostHelp() { return text(PanelTexts::ghostHelp); }
    static QString closeText() { return text(PanelTexts::closePanel); }
    static QString closeHelp() { return text(PanelTexts::closeHelp); }
    static QString lookingText() { return text(PanelTexts::looking); }
    static QString keepTryingText() { return text(PanelTexts::keepTrying); }
    static QString hiddenHelpText() { return text(PanelTexts::hiddenHelp); }
    static QString quitText() { return text(PanelTexts::quit); }
    int defaultWidth() const;
    static PanelMotion motion() { return {}; }
    PanelBody body() const { return PanelTexts::body(state_); }
    QString bodyName() const;
    QString scanError() const;
    bool cards() const { return state_.density == Density::cards; }
    int hiddenCount() const { return state_.hiddenCount; }
    QString hiddenText() const;
    bool hasLastScan() const { return state_.lastScan.has_value(); }
    double lastScanMs() const { return state_.lastScan ? state_.lastScan->millisecondsSince1970() : 0; }
    int goneCount() const { return int(state_.recentlyGone.size()); }
    QString goneToggleText() const;
    bool showGone() const { return showGone_; }
    void setShowGone(bool on);
    GoneLineModel* goneLines() { return &goneLines_; }
    ServerListModel* list() { return &list_; }
    KillOverlayModel* overlay() { return &overlay_; }
    const FreshTracker& fresh() const { return fresh_; }
    const std::string& expandedID() const { return expandedID_; }

    bool detached() const { return detached_; }
    void setDetached(bool on);
    bool ghostEnabled() const { return ghostEnabled_; }
    void setGhostEnabled(bool on);
    QString detachHelp() const;
    QString detachLabel() const;

    // The host showed the panel.
    Q_INVOKABLE void shown();
    // The popover opens on its content as it first looks: no row's detail
    // open and the recently stopped section folded, whatever the user left
    // open the last time.
    void startAnew();
    Q_INVOKABLE void toggleRow(const QString& serverID);
    // Escape: the stop overlay's first, then the floating panel's close button.
    Q_INVOKABLE bool escapePressed();
    Q_INVOKABLE bool returnPressed();
    // The row of the server this panel's stop card is about; -1 when no card shows.
    Q_INVOKABLE int stopTargetRow() const;
    // Redraws the ages of the recently stopped lines (every second while they show).
    void refreshAges();

signals:
    void stateChanged();
    // The header's count changed, after a first scan (so it rolls).
    void countChanged();
    // The rows are remade only when the density changes, never on a pass:
    // told before the list is shown anew in the new density, and
    // rowsRemade once it is.
    void densityChanged();
    void rowsRemade();
    void goneChanged();
    void hostChanged();
    void detachToggled();
    void closeRequested();
    void settingsRequested();
    void showHiddenRequested();
    void quitRequested();

private:
    void updateAgeTicker();
    void updateGoneLines();

    PanelSurface surface_;
    Clock clock_;
    PanelState state_;
    ServerListModel list_;
    KillOverlayModel overlay_;
    FreshTracker fresh_;
    QTimer ageTicker_;
    GoneLineModel goneLines_;
    std::vector<std::string> listedIDs_;
    std::string expandedID_;
    bool showGone_ = false;
    bool pullPending_ = false;
    bool detached_ = false;
    bool ghostEnabled_ = false;
};

}  // namespace lanternfig
