#include "HAPeng/HAPeng.h"

#include <arpa/inet.h>
#include <chrono>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <thread>

#include "HAPeng/Logx.h"
#include "HAPeng/SetupCode.h"

namespace {
std::atomic<Characteristics*> target{nullptr};

Characteristics* T() { return target.load(); }

#define BUSY_IF_NO_TARGET \
    if (!T()) return HAPEngine_SrvStatus_EBUSY

HAPEngine_SrvStatus setPower(uint32_t a, uint32_t s, bool v) { BUSY_IF_NO_TARGET; return T()->setPower(a, s, v); }
HAPEngine_SrvStatus getPower(uint32_t a, uint32_t s, bool* v) { BUSY_IF_NO_TARGET; return T()->getPower(a, s, v); }
HAPEngine_SrvStatus setLBPower(uint32_t a, uint32_t s, bool v) { BUSY_IF_NO_TARGET; return T()->setLBPower(a, s, v); }
HAPEngine_SrvStatus getLBPower(uint32_t a, uint32_t s, bool* v) { BUSY_IF_NO_TARGET; return T()->getLBPower(a, s, v); }
HAPEngine_SrvStatus setFanPower(uint32_t a, uint32_t s, bool v) { BUSY_IF_NO_TARGET; return T()->setFanPower(a, s, v); }
HAPEngine_SrvStatus getFanPower(uint32_t a, uint32_t s, bool* v) { BUSY_IF_NO_TARGET; return T()->getFanPower(a, s, v); }
HAPEngine_SrvStatus setBrightness(uint32_t a, uint32_t s, int v) { BUSY_IF_NO_TARGET; return T()->setBrightness(a, s, v); }
HAPEngine_SrvStatus getBrightness(uint32_t a, uint32_t s, int* v) { BUSY_IF_NO_TARGET; return T()->getBrightness(a, s, v); }
HAPEngine_SrvStatus setTempUnits(uint32_t a, uint32_t s, int v) { BUSY_IF_NO_TARGET; return T()->setTempUnits(a, s, v); }
HAPEngine_SrvStatus getTempUnits(uint32_t a, uint32_t s, int* v) { BUSY_IF_NO_TARGET; return T()->getTempUnits(a, s, v); }
HAPEngine_SrvStatus setTargetHC(uint32_t a, uint32_t s, int v) { BUSY_IF_NO_TARGET; return T()->setTargetHC(a, s, v); }
HAPEngine_SrvStatus getTargetHC(uint32_t a, uint32_t s, int* v) { BUSY_IF_NO_TARGET; return T()->getTargetHC(a, s, v); }
HAPEngine_SrvStatus getCurrentHC(uint32_t a, uint32_t s, int* v) { BUSY_IF_NO_TARGET; return T()->getCurrentHC(a, s, v); }
HAPEngine_SrvStatus setFanSpeed(uint32_t a, uint32_t s, float v) { BUSY_IF_NO_TARGET; return T()->setFanSpeed(a, s, v); }
HAPEngine_SrvStatus getFanSpeed(uint32_t a, uint32_t s, float* v) { BUSY_IF_NO_TARGET; return T()->getFanSpeed(a, s, v); }
HAPEngine_SrvStatus getCurrentTemp(uint32_t a, uint32_t s, float* v) { BUSY_IF_NO_TARGET; return T()->getCurrentTemp(a, s, v); }
HAPEngine_SrvStatus setTargetTemp(uint32_t a, uint32_t s, float v) { BUSY_IF_NO_TARGET; return T()->setTargetTemp(a, s, v); }
HAPEngine_SrvStatus getTargetTemp(uint32_t a, uint32_t s, float* v) { BUSY_IF_NO_TARGET; return T()->getTargetTemp(a, s, v); }
HAPEngine_SrvStatus getCurrentRelativeHumidity(uint32_t a, uint32_t s, float* v) { BUSY_IF_NO_TARGET; return T()->getCurrentRelativeHumidity(a, s, v); }
HAPEngine_SrvStatus setCoolingThresholdTemp(uint32_t a, uint32_t s, float v) { BUSY_IF_NO_TARGET; return T()->setCoolingThresholdTemp(a, s, v); }
HAPEngine_SrvStatus getCoolingThresholdTemp(uint32_t a, uint32_t s, float* v) { BUSY_IF_NO_TARGET; return T()->getCoolingThresholdTemp(a, s, v); }
HAPEngine_SrvStatus setHeatingThresholdTemp(uint32_t a, uint32_t s, float v) { BUSY_IF_NO_TARGET; return T()->setHeatingThresholdTemp(a, s, v); }
HAPEngine_SrvStatus getHeatingThresholdTemp(uint32_t a, uint32_t s, float* v) { BUSY_IF_NO_TARGET; return T()->getHeatingThresholdTemp(a, s, v); }
HAPEngine_SrvStatus getName(uint32_t a, uint32_t s, size_t n, char* v) { BUSY_IF_NO_TARGET; return T()->getName(a, s, n, v); }
HAPEngine_SrvStatus zevra_identifyFxn(uint32_t a) { BUSY_IF_NO_TARGET; return T()->identify(a); }

void Fill(HAPEngine_CharacteristicDesc& c, CharHandler handler)
{
    switch (handler) {
    case CharHandler::Power: c.boolFxns = {setPower, getPower}; break;
    case CharHandler::LBPower: c.boolFxns = {setLBPower, getLBPower}; break;
    case CharHandler::FanPower: c.boolFxns = {setFanPower, getFanPower}; break;
    case CharHandler::Brightness: c.intFxns = {setBrightness, getBrightness}; break;
    case CharHandler::TempUnits: c.intFxns = {setTempUnits, getTempUnits}; break;
    case CharHandler::TargetHC: c.intFxns = {setTargetHC, getTargetHC}; break;
    case CharHandler::CurrentHC: c.intFxns = {nullptr, getCurrentHC}; break;
    case CharHandler::FanSpeed: c.floatFxns = {setFanSpeed, getFanSpeed}; break;
    case CharHandler::CurrentTemp: c.floatFxns = {nullptr, getCurrentTemp}; break;
    case CharHandler::TargetTemp: c.floatFxns = {setTargetTemp, getTargetTemp}; break;
    case CharHandler::CurrentRelativeHumidity: c.floatFxns = {nullptr, getCurrentRelativeHumidity}; break;
    case CharHandler::CoolingThresholdTemp: c.floatFxns = {setCoolingThresholdTemp, getCoolingThresholdTemp}; break;
    case CharHandler::HeatingThresholdTemp: c.floatFxns = {setHeatingThresholdTemp, getHeatingThresholdTemp}; break;
    case CharHandler::Name: c.stringFxns = {nullptr, getName}; break;
    }
}
}

void SetCallbackTarget(Characteristics* characteristics) { target.store(characteristics); }

int getSetupCodeFxnSRP(char*, uint8_t* salt, uint8_t* verifier)
{
    SetupSecret secret;
    if (!SetupSecret::Load(".", secret)) return -1;
    std::copy(secret.salt.begin(), secret.salt.end(), salt);
    std::copy(secret.verifier.begin(), secret.verifier.end(), verifier);
    return HAPEngine_SETUPCODE_SRP;
}

HAPeng::HAPeng(Characteristics& characteristics) : characteristics_(characteristics) {}

HAPeng::~HAPeng() = default;

void HAPeng::BuildDescriptions(const AccessoryTable& table)
{
    auto text = [this](const std::string& value) {
        texts_.push_back(std::make_unique<std::string>(value));
        return texts_.back()->c_str();
    };
    accessories_.assign(table.size(), HAPEngine_AccessoryDesc{});
    for (std::size_t i = 0; i < table.size(); ++i) {
        const AccessoryDesc& from = table[i];
        HAPEngine_AccessoryDesc& to = accessories_[i];
        to.name = text(from.name);
        to.manufacturer = text(from.manufacturer);
        to.model = text(from.model);
        to.serialNumber = text(from.serialNumber);
        to.identifyFxn = zevra_identifyFxn;
        to.aId = from.aId;
        to.numServices = static_cast<uint32_t>(from.services.size());
        if (from.services.empty()) continue;
        services_.push_back(std::make_unique<HAPEngine_ServiceDesc[]>(from.services.size()));
        HAPEngine_ServiceDesc* services = services_.back().get();
        for (std::size_t s = 0; s < from.services.size(); ++s) {
            const ServiceDesc& service = from.services[s];
            services[s] = HAPEngine_ServiceDesc{};
            services[s].serviceUuid = text(service.serviceUuid);
            services[s].enableServiceLock = true;
            services[s].primary = s == 0;
            services[s].numCharacteristics = static_cast<uint32_t>(service.characteristics.size());
            characteristics_descs_.push_back(std::make_unique<HAPEngine_CharacteristicDesc[]>(service.characteristics.size()));
            HAPEngine_CharacteristicDesc* chars = characteristics_descs_.back().get();
            for (std::size_t c = 0; c < service.characteristics.size(); ++c) {
                chars[c] = HAPEngine_CharacteristicDesc{};
                chars[c].uuid = text(service.characteristics[c].uuid);
                Fill(chars[c], service.characteristics[c].handler);
            }
            services[s].characteristics = chars;
        }
        to.services = services;
    }
}

int HAPeng::startengine(const AccessoryTable& table, const EngineOptions& options, bool configChanged)
{
    if (table.empty()) {
        logx(1, "HAPeng pre-flight, shutting down, accessorycount_ is 0");
        return 1;
    }
    BuildDescriptions(table);
    ::mkdir("datanvs", 0700);
    ::chmod("datanvs", 0700);
    logx(2, "HAPEngine_init() for TI HAP SDK v1.0.1_30 HK Spec 1.0.0R4");
    static std::once_flag initialised;
    std::call_once(initialised, [] { HAPEngine_init(); });
    if (options.tiLogMode) {
        logx(2, "\n\t\t***TI LOGGING MODE ON***\n");
        xdc_runtime_Diags_setMask__E("*=+EXLIF");
    }
    HAPEngine_Params params;
    HAPEngine_Params_init(&params);
    if (MFiAuth_setDevice("/dev/i2c-1", 0x10) == 0 || MFiAuth_setDevice("/dev/i2c-1", 0x11) == 0) {
        logx(2, "HAPeng MFiAuth success: 0");
        params.mfiRespAndCertFxn = MFiAuth_getRespAndCert;
    } else {
        logx(2, "HAPeng MFiAuth failed, attempt to operate insecurely");
    }
    if (configChanged) {
        logx(2, "HAPeng startengine config changed");
        params.configChanged = true;
    }
    params.insecureTestMode = options.insecureTestMode;
    params.noAdvertise = options.noAdvertise;
    if (options.insecureTestMode) logx(1, "WARNING: HAP engine in insecure test mode, serving on 127.0.0.1 only");

    SetCallbackTarget(&characteristics_);
    logx(2, "About to call HAPEngine_create()");
    HAPEngine_Handle handle = HAPEngine_create(accessories_.data(), static_cast<uint32_t>(accessories_.size()),
                                               options.deviceId.c_str(), HAPEngine_Category_BRIDGE,
                                               getSetupCodeFxnSRP, &params);
    if (!handle) {
        logx(1, "HAPeng HAPEngine_create() failed");
        return 2;
    }
    logx(2, "HAPEngine_create() is completed");
    {
        std::unique_lock<std::shared_mutex> lock(handleMutex_);
        handle_ = handle;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    address.sin_addr.s_addr = htonl(options.insecureTestMode ? INADDR_LOOPBACK : INADDR_ANY);
    if (!options.insecureTestMode && !options.address.empty() &&
        inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1) {
        logx(1, "HAPeng cannot use the HAP address " + options.address);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    // The start's temporaries (the hub's device list as text and as a tree, the
    // descriptions) are freed by now; give their pages back before serving for months.
    malloc_trim(0);
    int served = stopRequested_ ? 0 : HAPEngine_serve(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    logx(2, "----------------------- Done with HAPEngine_Serve -----------------------------");
    {
        std::unique_lock<std::shared_mutex> lock(handleMutex_);
        handle_ = nullptr;
    }
    int deleted = HAPEngine_delete(handle);
    SetCallbackTarget(nullptr);
    logx(2, "HAPEngine_delete() status = " + std::to_string(deleted));
    if (served < 0) {
        logx(1, "HAPeng HAPEngine_serve() refused to serve, status = " + std::to_string(served));
        return 3;
    }
    return deleted == 0 ? 0 : 4;
}

void HAPeng::stopengine()
{
    logx(2, "HAPeng stopengine(), attempt to stop");
    stopRequested_ = true;
    for (;;) {
        {
            std::shared_lock<std::shared_mutex> lock(handleMutex_);
            if (!handle_) {
                logx(2, "HAPeng stopengine cannot call stop, h_ is NULL");
                return;
            }
            if (HAPEngine_stop(handle_, 1000) >= 0) break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    logx(2, "HAPEngine_stop() completed");
}

unsigned short HAPeng::BoundPort() const
{
    std::shared_lock<std::shared_mutex> lock(handleMutex_);
    return handle_ ? HAPEngine_boundPort(handle_) : 0;
}

void HAPeng::Notify(unsigned aid, int service, int characteristic)
{
    std::shared_lock<std::shared_mutex> lock(handleMutex_);
    if (handle_) HAPEngine_updateCharacteristic(handle_, aid, static_cast<uint32_t>(service), static_cast<uint32_t>(characteristic));
}
