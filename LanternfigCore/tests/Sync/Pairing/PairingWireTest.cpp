// The four pairing messages in their exact JSON, what does not decode, and
// the pairing phase's equality.
#include <gtest/gtest.h>

#include <functional>

#include "Support/SyncCoding.h"
#include "Sync/Pairing/PairingPhase.h"
#include "Sync/Pairing/PairingWire.h"
#include "testing/Hex.h"

namespace lanternfig {
namespace {

using testing::fromHex;

// Used for the signing keys of both devices and as the agreement key of the exact-JSON offer, so
// one Base64 text covers them all.
const Bytes wireSigningKey = fromHex(
    "0460FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");

std::string bodyText(const Bytes& body) { return std::string(body.begin(), body.end()); }
Bytes bodyOfText(std::string_view text) { return Bytes(text.begin(), text.end()); }

DeviceInfo wireMac() { return DeviceInfo::make("Studio", DeviceRole::mac, wireSigningKey); }

TEST(PairingWire, MessagesInTheirExactJson) {
    // 65 bytes leave a remainder of 2 after dividing by 3, hence 88 characters ending in one "=".
    // The text has no "/", so it needs no "\/" escape.
    const std::string key = "BGD+1LolWp0xyWHrdMY1bWjASbiSO2H6bOZpYi5g8p+2eQP+EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk=";
    const std::string device =
        R"({"id":"b18b86ce1389e46de87aa4a5131ce83c","name":"Studio","publicKey":")" + key + R"(","role":"mac"})";
    PairingWire::Offer offer{"5D6A1C9E-0000-4000-8000-000000000001", wireMac(), Bytes(16, 0x01), wireSigningKey};
    EXPECT_EQ(bodyText(PairingWire::encode(offer)),
              R"({"agreementKey":")" + key + R"(","mac":)" + device +
                  R"(,"nonce":"AQEBAQEBAQEBAQEBAQEBAQ==","session":"5D6A1C9E-0000-4000-8000-000000000001"})");

    PairingWire::Commit commit{"S1", Bytes(32, 0xFF), "Pocket"};
    // 32 bytes of FF: ten full groups give 40 slashes, and the last two bytes give "//8=". Each
    // slash is written as "\/", 42 in all.
    EXPECT_EQ(bodyText(PairingWire::encode(commit)),
              R"({"commitment":"\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/\/8=","phoneName":"Pocket","session":"S1"})");

    DeviceInfo phone = wireMac();
    // Changing the role afterwards keeps the id and name of the mac, so the device text above can
    // be reused with another role.
    phone.role = DeviceRole::phone;
    PairingWire::Reveal reveal{"S1", phone, Bytes{0xAB}, Bytes{}};
    // The last six characters of device are "mac" in its quotes and the closing brace; they are
    // cut off and replaced by the phone's role. The single byte AB encodes as "qw==", and an empty
    // key as an empty string, not as a missing one.
    EXPECT_EQ(bodyText(PairingWire::encode(reveal)),
              R"({"agreementKey":"","nonce":"qw==","phone":)" +
                  device.substr(0, device.size() - 6) + R"("phone"},"session":"S1"})");

    // A decision without a reason writes no "reason" key; reading such a text back gives the empty
    // string.
    EXPECT_EQ(bodyText(PairingWire::encode(PairingWire::Decision{"S1", true})), R"({"accepted":true,"session":"S1"})");
    EXPECT_EQ(bodyText(PairingWire::encode(PairingWire::Decision{"S1", false, "busy"})),
              R"({"accepted":false,"reason":"busy","session":"S1"})");
}

TEST(PairingWire, EveryMessageDecodesToItself) {
    // The name holds quotes, a slash and a letter outside ASCII, which have to survive escaping
    // and unescaping.
    DeviceInfo phone = DeviceInfo::make("Pocket \"one\" / é", DeviceRole::phone, wireSigningKey);
    PairingWire::Commit commit{"S", Bytes(32, 7), "Pocket"};
    PairingWire::Offer offer{"S", wireMac(), Bytes(16, 9), Bytes(65, 4)};
    PairingWire::Reveal reveal{"S", phone, Bytes(16, 3), Bytes(65, 2)};
    PairingWire::Decision refused{"S", false, "closed"};
    EXPECT_EQ(PairingWire::decodeCommit(PairingWire::encode(commit)), commit);
    EXPECT_EQ(PairingWire::decodeOffer(PairingWire::encode(offer)), offer);
    EXPECT_EQ(PairingWire::decodeReveal(PairingWire::encode(reveal)), reveal);
    EXPECT_EQ(PairingWire::decodeDecision(PairingWire::encode(refused)), refused);
}

TEST(PairingWire, DecisionReasonAbsentOrNullReadsEmpty) {
    for (const char* text : {R"({"accepted":true,"session":"S"})", R"({"accepted":true,"reason":null,"session":"S"})",
                             R"({"session":"S","extra":[1,2],"accepted":true})"}) {
        EXPECT_EQ(PairingWire::decodeDecision(bodyOfText(text)), (PairingWire::Decision{"S", true, ""})) << text;
    }
}

TEST(PairingWire, MalformedBodiesDoNotDecode) {
    const std::string offerOk = bodyText(PairingWire::encode(PairingWire::Offer{"S", wireMac(), Bytes(16), Bytes(65)}));
    // The base text must decode as it stands, so that a case made from it fails through its own
    // damage.
    ASSERT_NO_THROW(PairingWire::decodeOffer(bodyOfText(offerOk)));
    auto without = [](std::string text, std::string_view piece) {
        auto at = text.find(piece);
        // If the piece is not in the text, the expectation reports it and erase then throws
        // out_of_range, so a case cannot silently test undamaged text.
        EXPECT_NE(at, std::string::npos) << piece;
        return text.erase(at, piece.size());
    };
    struct Case {
        const char* name;
        // Takes the body and drops the decoded message, so decoders with different return types
        // fit in one table.
        std::function<void(const Bytes&)> decode;
        std::string body;
    };
    auto commit = [](const Bytes& b) { PairingWire::decodeCommit(b); };
    auto offer = [](const Bytes& b) { PairingWire::decodeOffer(b); };
    auto reveal = [](const Bytes& b) { PairingWire::decodeReveal(b); };
    auto decision = [](const Bytes& b) { PairingWire::decodeDecision(b); };
    // The trailing comma belongs to the piece: removing it too leaves valid JSON, so the failure
    // comes from the missing key and not from the syntax.
    const std::string publicKeyField =
        R"("publicKey":"BGD+1LolWp0xyWHrdMY1bWjASbiSO2H6bOZpYi5g8p+2eQP+EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk=",)";
    const Case cases[] = {
        {"not JSON", commit, "{"},
        {"an array", decision, "[]"},
        {"empty body", reveal, ""},
        {"commit without commitment", commit, R"({"phoneName":"P","session":"S"})"},
        {"commit with bad Base64", commit, R"({"commitment":"!!","phoneName":"P","session":"S"})"},
        {"commit with a numeric session", commit, R"({"commitment":"","phoneName":"P","session":1})"},
        {"offer whose mac lacks publicKey", offer, without(offerOk, publicKeyField)},
        {"offer whose mac is a string", offer, R"({"agreementKey":"","mac":"M","nonce":"","session":"S"})"},
        {"offer whose mac has an unknown role", offer, [&] {
             std::string t = offerOk;
             // 12 is the length of "role":"mac" with its quotes and colon.
             return t.replace(t.find(R"("role":"mac")"), 12, R"("role":"pad")");
         }()},
        {"reveal without phone", reveal, R"({"agreementKey":"","nonce":"","session":"S"})"},
        {"decision without accepted", decision, R"({"session":"S"})"},
        {"decision with accepted as text", decision, R"({"accepted":"true","session":"S"})"},
        {"decision with a numeric reason", decision, R"({"accepted":false,"reason":3,"session":"S"})"},
        {"decision with a null session", decision, R"({"accepted":false,"session":null})"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.decode(bodyOfText(c.body)), DecodingError) << c.name;
    }
}

TEST(PairingWire, LengthsAreLeftToTheReceiver) {
    // "AAAA" decodes to three zero bytes where the commitments made by PairingCrypto have 32, and
    // the name and session are empty; decoding takes all three, so whoever receives the message
    // has to check them.
    auto commit = PairingWire::decodeCommit(bodyOfText(R"({"commitment":"AAAA","phoneName":"","session":""})"));
    EXPECT_EQ(commit.commitment.size(), 3u);
}

TEST(PairingPhase, EqualWhenSameCaseWithEqualValues) {
    DeviceInfo mac = wireMac();
    DeviceInfo renamed = mac;
    renamed.name = "Other";
    struct Case {
        PairingPhase a, b;
        bool equal;
    };
    // Phases compare by case and by value: verify and waitingForPeer differ though they carry the
    // same code, and paired tells two devices apart by name alone.
    const Case cases[] = {
        {PairingPhase::waiting(), PairingPhase::waiting(), true},
        {PairingPhase::waiting(), PairingPhase::expired(), false},
        {PairingPhase::verify("123 456", "A"), PairingPhase::verify("123 456", "A"), true},
        {PairingPhase::verify("123 456", "A"), PairingPhase::verify("123 456", "B"), false},
        {PairingPhase::verify("123 456", "A"), PairingPhase::verify("123 457", "A"), false},
        {PairingPhase::verify("123 456", "A"), PairingPhase::waitingForPeer("123 456"), false},
        {PairingPhase::paired(mac), PairingPhase::paired(mac), true},
        {PairingPhase::paired(mac), PairingPhase::paired(renamed), false},
        {PairingPhase::rejected("x"), PairingPhase::rejected("y"), false},
        {PairingPhase::rejected(""), PairingPhase::expired(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.value.index() << " vs " << c.b.value.index();
    // Showing the code and waiting for the peer count as running; paired and expired are ends.
    EXPECT_TRUE(PairingPhase::verify("1", "p").isRunning());
    EXPECT_TRUE(PairingPhase::waitingForPeer("1").isRunning());
    EXPECT_FALSE(PairingPhase::paired(mac).isRunning());
    EXPECT_FALSE(PairingPhase::expired().isRunning());
    EXPECT_EQ(PairingPhase::verify("111 222", "Pocket").as<PairingPhase::Verify>()->peer, "Pocket");
}

}  // namespace
}  // namespace lanternfig
