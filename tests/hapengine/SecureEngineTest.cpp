// The engine in its default, secure mode on 127.0.0.1: what it refuses to serve
// without, pairing over HTTP, the switch to encrypted framing, the refusal of
// requests outside a session, pairings management and events through the session.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "HAPeng/engine/EngineLog.h"
#include "tests/hapengine/EngineTestSupport.h"
#include "HAPeng/engine/HAPEngine.h"
#include "HAPeng/secure/Srp6aServer.h"
#include "HAPeng/secure/Tlv8.h"
#include "tests/hapengine/HapClient.h"
#include "tests/hapengine/TestBridge.h"
#include "tests/hapsecure/TestController.h"
#include "tests/mdns/FakeBus.h"
#include "tests/support/TestEnvironment.h"

namespace {

using hapsecure::Bytes;
using hapsecure::Tlv8;
using hapsecure_test::TestController;

constexpr const char* kSetupCode = "031-45-154";
constexpr const char* kDeviceId = "91:29:73:55:80:28";

// What the test's setup-code function hands the engine (a C callback has no context).
struct SecretSource {
    int kind = HAPEngine_SETUPCODE_SRP;
    Bytes salt = Bytes(16, 7);
    Bytes verifier = hapsecure::Srp6aServer::MakeVerifier("Pair-Setup", kSetupCode, Bytes(16, 7));
    std::string code = kSetupCode;
};
SecretSource g_secret;

int testSetupCode(char* setupCode, uint8_t* salt, uint8_t* verifier)
{
    if (g_secret.kind == HAPEngine_SETUPCODE_PLAIN) {
        std::copy(g_secret.code.begin(), g_secret.code.end(), setupCode);
        setupCode[g_secret.code.size()] = '\0';
    } else if (g_secret.kind == HAPEngine_SETUPCODE_SRP) {
        std::copy(g_secret.salt.begin(), g_secret.salt.end(), salt);
        std::copy(g_secret.verifier.begin(), g_secret.verifier.end(), verifier);
    }
    return g_secret.kind;
}

// A secure engine over the test bridge with its data folder in a fresh directory.
class SecureEngine {
public:
    explicit SecureEngine(HAPEngine_SetupCodeFxn setupCodeFxn = testSetupCode, bool advertise = false)
    {
        HAPEngine_init();
        HAPEngine_Params params;
        HAPEngine_Params_init(&params);
        params.dataFolder = folder.c_str();
        params.noAdvertise = !advertise;
        handle = HAPEngine_create(bridge.accessories(), bridge.count(), kDeviceId, HAPEngine_Category_BRIDGE,
                                  setupCodeFxn, &params);
        if (!handle)
            throw std::runtime_error("HAPEngine_create failed");
    }

    // The status serve returned when it did not start, or 0 once it listens.
    int start()
    {
        served = std::async(std::launch::async, [this] {
            const sockaddr_in address = Ipv4Address(INADDR_LOOPBACK, 0);
            return HAPEngine_serve(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (HAPEngine_boundPort(handle) == 0 && std::chrono::steady_clock::now() < deadline) {
            if (served.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready)
                return served.get();
        }
        port = HAPEngine_boundPort(handle);
        return port ? 0 : -100;
    }

    ~SecureEngine()
    {
        if (served.valid()) {
            HAPEngine_stop(handle, 1000);
            served.wait();
        }
        HAPEngine_delete(handle);
        HAPEngine_exit();
    }

    TestEnvironment::FreshDirectory directory;
    std::string folder = directory.Path() + "/datanvs";
    TestBridge bridge;
    HAPEngine_Handle handle = nullptr;
    std::future<int> served;
    uint16_t port = 0;
};

// Pair setup over HTTP; the accessory's error, or 0.
uint8_t pairSetup(HapClient& client, TestController& controller, const std::string& code = kSetupCode)
{
    const Bytes m2 = client.pairing("/pair-setup", controller.SetupM1());
    if (auto error = hapsecure_test::ErrorOf(m2))
        return *error;
    const Bytes m4 = client.pairing("/pair-setup", controller.SetupM3(m2, code));
    if (auto error = hapsecure_test::ErrorOf(m4))
        return *error;
    if (!controller.ReadSetupM4(m4))
        return 0xFF;
    const Bytes m6 = client.pairing("/pair-setup", controller.SetupM5());
    if (auto error = hapsecure_test::ErrorOf(m6))
        return *error;
    return controller.ReadSetupM6(m6) ? 0 : 0xFF;
}

// Pair verify over HTTP; on success the client talks through the session.
bool pairVerify(HapClient& client, TestController& controller)
{
    const Bytes m2 = client.pairing("/pair-verify", controller.VerifyM1());
    const Bytes m3 = controller.VerifyM3(m2);
    if (m3.empty())
        return false;
    const Bytes m4 = client.pairing("/pair-verify", m3);
    if (!controller.ReadVerifyM4(m4))
        return false;
    client.startSession(std::unique_ptr<hapsecure::SecureSession>(new hapsecure::SecureSession(controller.Session())));
    return true;
}

Bytes pairingsRequest(uint8_t method, const std::function<void(Tlv8&)>& fill = nullptr)
{
    Tlv8 body;
    body.AddByte(hapsecure::TlvType::State, 1).AddByte(hapsecure::TlvType::Method, method);
    if (fill)
        fill(body);
    return body.Encode();
}

std::vector<std::string> listedIds(const Bytes& reply)
{
    std::vector<std::string> ids;
    const std::optional<Tlv8> decoded = Tlv8::Decode(reply);
    for (const auto& item : decoded->Items())
        if (item.type == hapsecure::TlvType::Identifier)
            ids.emplace_back(item.value.begin(), item.value.end());
    return ids;
}

class SecureEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetBridgeState();
        g_secret = SecretSource();
        ASSERT_EQ(engine.start(), 0);
    }

    // A controller paired as admin and verified on its own connection.
    std::unique_ptr<HapClient> pairedSession(TestController& controller)
    {
        auto client = std::make_unique<HapClient>(engine.port);
        EXPECT_EQ(pairSetup(*client, controller), 0);
        EXPECT_TRUE(pairVerify(*client, controller));
        return client;
    }

    SecureEngine engine;
};

struct RefusalCase {
    const char* name;
    std::function<void(SecureEngine&)> prepare;
    HAPEngine_SetupCodeFxn setupCodeFxn;
    const char* logged;
};

TEST(SecureEngineGateTest, ServeRefusesWhatWouldLeaveTheAccessoryOpenOrUnpairable)
{
    const RefusalCase cases[] = {
        {"no setup-code function", nullptr, nullptr, "no setup-code function"},
        {"all-zero verifier", [](SecureEngine&) { g_secret.verifier.assign(384, 0); }, testSetupCode, "refused"},
        {"function gives nothing", [](SecureEngine&) { g_secret.kind = -1; }, testSetupCode, "no setup code"},
        {"damaged key file",
         [](SecureEngine& engine) {
             ::mkdir(engine.folder.c_str(), 0700);
             std::ofstream(engine.folder + "/accessory-ltsk") << "short";
         },
         testSetupCode, "refused"},
        {"damaged pairings file",
         [](SecureEngine& engine) {
             ::mkdir(engine.folder.c_str(), 0700);
             std::ofstream(engine.folder + "/pairings") << "\x01\x02garbage";
         },
         testSetupCode, "refused"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetBridgeState();
        g_secret = SecretSource();
        LogCapture log;
        SecureEngine engine(c.setupCodeFxn);
        if (c.prepare)
            c.prepare(engine);
        EXPECT_LT(engine.start(), 0);
        EXPECT_EQ(HAPEngine_boundPort(engine.handle), 0);
        EXPECT_NE(log.text().find("refused"), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

TEST(SecureEngineGateTest, APlainSetupCodeFromTheBridgeIsAcceptedToo)
{
    resetBridgeState();
    g_secret = SecretSource();
    g_secret.kind = HAPEngine_SETUPCODE_PLAIN;
    SecureEngine engine;
    ASSERT_EQ(engine.start(), 0);
    HapClient client(engine.port);
    TestController controller("plain-code-controller");
    EXPECT_EQ(pairSetup(client, controller), 0);
}

// The announcement goes through the system bus to the mDNS daemon; pointing the bus
// at a socket that does not exist makes sure nothing is announced anywhere.
TEST(SecureEngineGateTest, WithoutAReachableMdnsDaemonOneWarningAndServingGoesOn)
{
    resetBridgeState();
    g_secret = SecretSource();
    TestEnvironment::FreshDirectory nowhere;
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string saved = previous ? previous : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + nowhere.Path() + "/no-bus").c_str(), 1);
    LogCapture log;
    {
        SecureEngine engine(testSetupCode, /*advertise=*/true);
        ASSERT_EQ(engine.start(), 0);
        HapClient client(engine.port);
        TestController controller("controller-1");
        EXPECT_EQ(pairSetup(client, controller), 0) << "a paired-state change with no announcement to update";
        EXPECT_TRUE(pairVerify(client, controller));
        EXPECT_EQ(client.request("GET", "/characteristics?id=2.102").status, 200);
    }
    if (previous)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string text = log.text();
    size_t count = 0;
    for (size_t at = text.find("no mDNS announcement"); at != std::string::npos;
         at = text.find("no mDNS announcement", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
}

// The engine's own record reaches the daemon (over a bus the test plays): the
// announcement while unpaired, its TXT once a controller pairs, and its withdrawal.
TEST(SecureEngineGateTest, TheAnnouncementFollowsPairingAndEndsWithTheEngine)
{
    resetBridgeState();
    g_secret = SecretSource();
    TestEnvironment::FreshDirectory busDirectory;
    FakeBus bus(busDirectory.Path() + "/bus");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + busDirectory.Path() + "/bus").c_str(), 1);
    auto sfOf = [](const hapmdns::DBusValue& txt) {
        std::vector<std::string> keys;
        std::string sf;
        for (const hapmdns::DBusValue& item : txt.items()) {
            const std::string text = item.asText();
            keys.push_back(text.substr(0, text.find('=')));
            if (keys.back() == "sf")
                sf = text.substr(3);
        }
        const std::vector<std::string> order = {"c#", "ff", "id", "md", "pv", "s#", "sf", "ci"};
        EXPECT_EQ(keys, order);
        return sf;
    };
    LogCapture log;
    {
        SecureEngine engine(testSetupCode, /*advertise=*/true);
        ASSERT_EQ(engine.start(), 0);
        ASSERT_TRUE(bus.waitForCalls("Commit", 1)) << log.text();
        const hapmdns::DBusMessage add = bus.callsTo("AddService").at(0);
        EXPECT_EQ(add.body.at(4).asText(), "_hap._tcp");
        EXPECT_EQ(add.body.at(7).asUint32(), engine.port);
        EXPECT_EQ(sfOf(add.body.at(8)), "1");
        EXPECT_EQ(add.body.at(8).items().at(2).asText(), std::string("id=") + kDeviceId);

        HapClient client(engine.port);
        TestController controller("controller-1");
        ASSERT_EQ(pairSetup(client, controller), 0);
        ASSERT_TRUE(bus.waitForCalls("UpdateServiceTxt", 1)) << log.text();
        const hapmdns::DBusMessage update = bus.callsTo("UpdateServiceTxt").at(0);
        EXPECT_EQ(update.body.at(3), add.body.at(3)) << "the same service name";
        EXPECT_EQ(sfOf(update.body.at(6)), "0");
    }
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(bus.callsTo("Free").size(), 1u);
    EXPECT_TRUE(bus.waitForDisconnect());
    EXPECT_EQ(log.text().find("warning"), std::string::npos) << log.text();
}

TEST_F(SecureEngineTest, PairedAndVerifiedControllerReadsAndWritesThroughTheSession)
{
    TestController controller("controller-1");
    auto client = pairedSession(controller);
    HapClient::Message accessories = client->request("GET", "/accessories");
    EXPECT_EQ(accessories.status, 200);
    EXPECT_NE(accessories.body.find("\"aid\":2"), std::string::npos);
    EXPECT_GT(accessories.body.size(), hapsecure::SecureSession::MaxFrame) << "the reply spans several frames";
    EXPECT_EQ(client->request("PUT", "/characteristics", R"({"characteristics":[{"aid":2,"iid":102,"value":true}]})")
                  .status,
              204);
    EXPECT_TRUE(bridgeState().lightOn);
    HapClient::Message read = client->request("GET", "/characteristics?id=2.102");
    EXPECT_EQ(read.status, 200);
    EXPECT_NE(read.body.find("\"value\":true"), std::string::npos) << read.body;
}

TEST_F(SecureEngineTest, DataFolderAndItsFilesAreTheOwnersOnly)
{
    TestController controller("controller-1");
    auto client = pairedSession(controller);
    struct stat folder {};
    ASSERT_EQ(::stat(engine.folder.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    for (const char* name : {"accessory-ltsk", "pairings"}) {
        SCOPED_TRACE(name);
        struct stat file {};
        ASSERT_EQ(::stat((engine.folder + "/" + name).c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
    }
}

struct Unauthenticated {
    const char* method;
    const char* target;
    const char* body;
};

TEST_F(SecureEngineTest, RequestsOutsideAVerifiedSessionAreRefusedWith470)
{
    const Unauthenticated cases[] = {
        {"GET", "/accessories", ""},
        {"GET", "/characteristics?id=2.102", ""},
        {"PUT", "/characteristics", R"({"characteristics":[{"aid":2,"iid":102,"value":true}]})"},
        {"POST", "/pairings", "\x06\x01\x01\x00\x01\x05"},
        {"POST", "/identify", ""},  // the accessory is paired below
    };
    TestController controller("controller-1");
    HapClient pairing(engine.port);
    ASSERT_EQ(pairSetup(pairing, controller), 0);
    for (const Unauthenticated& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        HapClient client(engine.port);
        HapClient::Message reply = client.request(c.method, c.target, c.body);
        EXPECT_EQ(reply.status, 470);
        EXPECT_EQ(reply.body, "{\"status\":-70401}");
        EXPECT_EQ(client.request("GET", "/accessories").status, 470) << "the connection stays usable for pairing";
    }
    EXPECT_FALSE(bridgeState().lightOn);
    EXPECT_TRUE(bridgeState().identified.empty());
}

TEST_F(SecureEngineTest, IdentifyIsOpenOnlyWhileUnpaired)
{
    HapClient client(engine.port);
    EXPECT_EQ(client.request("POST", "/identify").status, 204);
    EXPECT_EQ(bridgeState().identified.size(), 1u);
    TestController controller("controller-1");
    ASSERT_EQ(pairSetup(client, controller), 0);
    EXPECT_EQ(client.request("POST", "/identify").status, 470);
    EXPECT_EQ(bridgeState().identified.size(), 1u);
}

TEST_F(SecureEngineTest, AFrameThatFailsAuthenticationClosesTheConnection)
{
    TestController controller("controller-1");
    auto client = pairedSession(controller);
    // A good frame with one ciphertext bit flipped, the one the controller would have sent next.
    hapsecure::SecureSession copy = controller.Session();
    const std::string request = "GET /accessories HTTP/1.1\r\n\r\n";
    Bytes sealed = copy.Encrypt(reinterpret_cast<const uint8_t*>(request.data()), request.size());
    sealed[4] ^= 0x01;
    client->sendRaw(std::string(sealed.begin(), sealed.end()));
    EXPECT_TRUE(client->closedByPeer());
}

TEST_F(SecureEngineTest, PlaintextAfterVerifyIsNotTakenForARequest)
{
    TestController controller("controller-1");
    auto client = pairedSession(controller);
    client->sendRaw("GET /accessories HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client->closedByPeer());
}

TEST_F(SecureEngineTest, VerifyByAControllerThatIsNotPairedFails)
{
    TestController paired("controller-1");
    HapClient setup(engine.port);
    ASSERT_EQ(pairSetup(setup, paired), 0);
    TestController stranger("stranger");
    stranger.LearnAccessory(paired.AccessoryId(), paired.AccessoryKey());
    HapClient client(engine.port);
    EXPECT_FALSE(pairVerify(client, stranger));
    EXPECT_EQ(client.request("GET", "/accessories").status, 470);
}

TEST_F(SecureEngineTest, AWrongSetupCodeFailsAndTheRightOneStillPairs)
{
    HapClient client(engine.port);
    TestController wrong("controller-1");
    EXPECT_EQ(pairSetup(client, wrong, "111-22-333"), hapsecure::TlvError::Authentication);
    TestController right("controller-1");
    EXPECT_EQ(pairSetup(client, right), 0);
    TestController late("controller-2");
    EXPECT_EQ(pairSetup(client, late), hapsecure::TlvError::Unavailable) << "a paired accessory refuses pair setup";
}

TEST_F(SecureEngineTest, EventsTravelThroughTheSession)
{
    TestController controller("controller-1");
    auto client = pairedSession(controller);
    ASSERT_EQ(client->request("PUT", "/characteristics", R"({"characteristics":[{"aid":2,"iid":102,"ev":true}]})")
                  .status,
              204);
    {
        std::lock_guard<std::mutex> lock(bridgeState().mutex);
        bridgeState().lightOn = true;
    }
    ASSERT_EQ(HAPEngine_updateCharacteristic(engine.handle, 2, 0, 0), 0);
    HapClient::Message event = client->receive();
    EXPECT_TRUE(event.isEvent);
    EXPECT_NE(event.body.find("\"value\":true"), std::string::npos) << event.body;
}

TEST_F(SecureEngineTest, AdminAddsListsAndRemovesPairingsAndRemovedSessionsEnd)
{
    TestController admin("admin");
    auto adminClient = pairedSession(admin);
    TestController guest("guest");
    guest.LearnAccessory(admin.AccessoryId(), admin.AccessoryKey());
    const Bytes added = adminClient->pairing("/pairings", pairingsRequest(hapsecure::PairMethod::AddPairing, [&](Tlv8& t) {
        t.Add(hapsecure::TlvType::Identifier, std::string("guest"))
            .Add(hapsecure::TlvType::PublicKey, guest.PublicKey())
            .AddByte(hapsecure::TlvType::Permissions, 0);
    }));
    EXPECT_FALSE(hapsecure_test::ErrorOf(added));
    auto ids = listedIds(adminClient->pairing("/pairings", pairingsRequest(hapsecure::PairMethod::ListPairings)));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"admin", "guest"}));

    HapClient guestClient(engine.port);
    ASSERT_TRUE(pairVerify(guestClient, guest));
    EXPECT_EQ(guestClient.request("GET", "/characteristics?id=2.102").status, 200);
    // Not an admin: may not list, add or remove.
    EXPECT_EQ(hapsecure_test::ErrorOf(guestClient.pairing("/pairings", pairingsRequest(hapsecure::PairMethod::ListPairings))),
              hapsecure::TlvError::Authentication);

    const Bytes removed = adminClient->pairing("/pairings", pairingsRequest(hapsecure::PairMethod::RemovePairing, [](Tlv8& t) {
        t.Add(hapsecure::TlvType::Identifier, std::string("guest"));
    }));
    EXPECT_FALSE(hapsecure_test::ErrorOf(removed));
    EXPECT_TRUE(guestClient.closedByPeer());
    EXPECT_EQ(adminClient->request("GET", "/characteristics?id=2.102").status, 200) << "the admin's session goes on";
}

TEST_F(SecureEngineTest, RemovingTheLastAdminAnswersThenEndsItsSessionAndMakesTheAccessoryPairable)
{
    TestController admin("admin");
    auto client = pairedSession(admin);
    const Bytes removed = client->pairing("/pairings", pairingsRequest(hapsecure::PairMethod::RemovePairing, [](Tlv8& t) {
        t.Add(hapsecure::TlvType::Identifier, std::string("admin"));
    }));
    EXPECT_FALSE(hapsecure_test::ErrorOf(removed));
    EXPECT_TRUE(client->closedByPeer());
    TestController again("admin-again");
    HapClient fresh(engine.port);
    EXPECT_EQ(pairSetup(fresh, again), 0);
    EXPECT_TRUE(pairVerify(fresh, again));
    EXPECT_EQ(fresh.request("GET", "/accessories").status, 200);
}

TEST_F(SecureEngineTest, PairingsSurviveARestartOfTheEngine)
{
    TestController controller("controller-1");
    pairedSession(controller).reset();
    // A second engine on the same folder knows the controller and the same key.
    HAPEngine_Params params;
    HAPEngine_Params_init(&params);
    params.dataFolder = engine.folder.c_str();
    params.noAdvertise = true;
    SecureEngine second;
    HAPEngine_delete(second.handle);
    second.handle = HAPEngine_create(second.bridge.accessories(), second.bridge.count(), kDeviceId,
                                     HAPEngine_Category_BRIDGE, testSetupCode, &params);
    ASSERT_EQ(second.start(), 0);
    HapClient client(second.port);
    EXPECT_TRUE(pairVerify(client, controller));
    EXPECT_EQ(client.request("GET", "/characteristics?id=2.102").status, 200);
}

}  // namespace
