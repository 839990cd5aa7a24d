#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SettingsWindow/PhoneTab.h"

namespace lanternfig {

class SyncController;

// The Phone tab over the sync controller: every value is read from the
// controller (and the server list) and told only when what the tab shows
// changed. The tab's own state is the phone whose removal it is asking
// about. While the tab is visible, a one-second tick refreshes the
// controller's log, tunnels and their counters, and moves the countdowns.
class PhoneTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window model")
    Q_PROPERTY(QString introduction READ introduction CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)

    Q_PROPERTY(QString phase READ phase NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingText READ pairingText NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingNotice READ pairingNotice NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingCaption READ pairingCaption NOTIFY pairingChanged)
    Q_PROPERTY(QString code READ code NOTIFY pairingChanged)
    Q_PROPERTY(QString spokenCode READ spokenCode NOTIFY pairingChanged)
    // "plain", "busy", "success", "warning" or "secondary".
    Q_PROPERTY(QString pairingTone READ pairingTone NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingGlyph READ pairingGlyph NOTIFY pairingChanged)
    // [{label, action, destructive, isDefault}]; action goes back to act().
    Q_PROPERTY(QVariantList pairingButtons READ pairingButtons NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingCountdown READ pairingCountdown NOTIFY clockChanged)

    Q_PROPERTY(bool networkDenied READ networkDenied NOTIFY connectionChanged)
    Q_PROPERTY(QString networkDeniedText READ networkDeniedText CONSTANT)
    Q_PROPERTY(QStringList detailLines READ detailLines NOTIFY connectionChanged)
    Q_PROPERTY(QString detailPlaceholder READ detailPlaceholder NOTIFY connectionChanged)

    Q_PROPERTY(QString sharingExplanation READ sharingExplanation CONSTANT)
    Q_PROPERTY(QString noCandidatesText READ noCandidatesText CONSTANT)
    // [{title, processName, shared}], in list order.
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY sharingChanged)
    // [{title, statsLine}]; the countdowns stand in tunnelCountdowns, row for row.
    Q_PROPERTY(QVariantList tunnels READ tunnels NOTIFY tunnelsChanged)
    Q_PROPERTY(QStringList tunnelCountdowns READ tunnelCountdowns NOTIFY clockChanged)

    // [{name, statusLine, keyProblem, active}].
    Q_PROPERTY(QVariantList phones READ phones NOTIFY phonesChanged)
    Q_PROPERTY(bool removing READ removing NOTIFY removalChanged)
    Q_PROPERTY(QString removalTitle READ removalTitle NOTIFY removalChanged)
    Q_PROPERTY(QString removalMessage READ removalMessage CONSTANT)

    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)

public:
    using ServerReader = std::function<std::vector<Server>()>;
    using Clock = std::function<Timestamp()>;

    static constexpr int refreshIntervalMs = 1000;

    // What a settings window needs to show the tab (nothing: no tab).
    struct Sources {
        SyncController* sync = nullptr;
        ServerReader servers;
        Clock now = Timestamp::now;
    };

    // `servers` reads the list the panel shows; tell serversChanged() when it moved.
    PhoneTabModel(SyncController& sync, ServerReader servers, Clock now = Timestamp::now, QObject* parent = nullptr);

    static QString introduction();
    QString statusText() const;
    QString phase() const;
    QString pairingText() const;
    QString pairingNotice() const;
    QString pairingCaption() const;
    QString code() const;
    QString spokenCode() const;
    QString pairingTone() const;
    QString pairingGlyph() const;
    QVariantList pairingButtons() const;
    QString pairingCountdown() const;
    bool networkDenied() const;
    static QString networkDeniedText();
    QStringList detailLines() const;
    QString detailPlaceholder() const;
    static QString sharingExplanation();
    static QString noCandidatesText();
    QVariantList candidates() const;
    QVariantList tunnels() const;
    QStringList tunnelCountdowns() const;
    QVariantList phones() const;
    bool removing() const { return removing_.has_value(); }
    QString removalTitle() const;
    static QString removalMessage();
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    bool refreshing() const { return ticker_.isActive(); }

    // The pure values behind the properties, for tests.
    const PhoneTab::PairingView& pairingView() const { return pairing_; }
    const std::vector<PhoneTab::Candidate>& candidateList() const { return candidates_; }
    const std::vector<PhoneTab::TunnelRow>& tunnelList() const { return tunnels_; }
    const std::vector<PhoneTab::PhoneRow>& phoneList() const { return phones_; }

    // A button of the pairing section (a PhoneTab::Action).
    Q_INVOKABLE void act(int action);
    // "Remove access…" on row `row`: the question opens; then its answers.
    Q_INVOKABLE void askToRemove(int row);
    Q_INVOKABLE void confirmRemoval();
    Q_INVOKABLE void cancelRemoval();
    Q_INVOKABLE void forget(int row);
    Q_INVOKABLE void setShared(int row, bool shared);
    Q_INVOKABLE void stopSharing();
    // What the one-second refresh does.
    Q_INVOKABLE void tick();

public slots:
    void serversChanged();

signals:
    void statusChanged();
    void pairingChanged();
    void clockChanged();
    void connectionChanged();
    void sharingChanged();
    void tunnelsChanged();
    void phonesChanged();
    void removalChanged();
    void visibleChanged();

private:
    struct Removal {
        std::string deviceID;
        std::string name;
    };

    void readPairing();
    void readConnection();
    void readSharing();
    void readTunnels();
    void readPhones();
    void readClock();

    SyncController& sync_;
    ServerReader servers_;
    Clock now_;
    QTimer ticker_;
    bool visible_ = false;

    PhoneTab::PairingView pairing_;
    PhoneTab::Details details_;
    bool networkDenied_ = false;
    std::vector<PhoneTab::Candidate> candidates_;
    std::vector<bool> shared_;
    std::vector<PhoneTab::TunnelRow> tunnels_;
    std::vector<PhoneTab::PhoneRow> phones_;
    QString pairingCountdown_;
    QStringList tunnelCountdowns_;
    std::optional<Removal> removing_;
};

}  // namespace lanternfig
