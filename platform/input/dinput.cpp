// DirectInput-shaped force feedback over SDL2's haptic API, with a recording fake for tests.
//
// Each effect keeps its DirectInput parameters; every create or change converts the whole set
// into one SDL_HapticEffect, since SDL updates effects whole. Conversions:
//   magnitudes, levels, offsets, coefficients  -10000..10000 -> -32767..32767, times gain/10000
//   condition saturations                      0..10000 -> 0..65535, times gain/10000
//   condition dead band (half the axis at 10000) 0..10000 -> 0..32767
//   durations, periods, envelope times          microseconds -> milliseconds, rounded;
//                                               INFINITE -> SDL_HAPTIC_INFINITY
//   polar directions                            hundredths of a degree, kept as they are: both
//                                               count clockwise from north (0) and name the
//                                               direction the force comes from
//   trigger button                              DIJOFS_BUTTON(n) -> n + 1, none -> 0
// The sample period has no SDL counterpart and is only kept.
//
// The game drives effects from the timer thread and sets the device up on the main thread,
// so every call runs under one lock.

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/input/input_internal.h"

// The last three parts shared by every effect-type GUID below, so each of those GUIDs differs from
// the others only in its first word.
#define DI_GUID_TAIL                                                                               \
    0x8E33, 0x11D0,                                                                                \
    {                                                                                              \
        0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35                                             \
    }

// CreateEffect finds an effect's kind by comparing the caller's GUID with these through kKinds; a
// GUID that matches none of them gets DIERR_DEVICENOTREG.
const GUID GUID_ConstantForce = {0x13541C20, DI_GUID_TAIL};
const GUID GUID_RampForce = {0x13541C21, DI_GUID_TAIL};
const GUID GUID_Square = {0x13541C22, DI_GUID_TAIL};
const GUID GUID_Sine = {0x13541C23, DI_GUID_TAIL};
const GUID GUID_Triangle = {0x13541C24, DI_GUID_TAIL};
const GUID GUID_SawtoothUp = {0x13541C25, DI_GUID_TAIL};
const GUID GUID_SawtoothDown = {0x13541C26, DI_GUID_TAIL};
const GUID GUID_Spring = {0x13541C27, DI_GUID_TAIL};
const GUID GUID_Damper = {0x13541C28, DI_GUID_TAIL};
const GUID GUID_Inertia = {0x13541C29, DI_GUID_TAIL};
const GUID GUID_Friction = {0x13541C2A, DI_GUID_TAIL};

const IID IID_IDirectInputDeviceA = {
    0x5944E680, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID IID_IDirectInputDevice2A = {
    0x5944E682, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The fields give the structure sizes, a flag word, the data size and no object table; nothing in
// this file reads them, because SetDataFormat only checks that the pointer is not null.
const DIDATAFORMAT c_dfDIJoystick = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 1, 80, 0, nullptr};

namespace
{

// Recursive because one call can take the lock again while it already holds it: Effect::Release
// locks, then calls Device::Release, which locks too.
std::recursive_mutex gMutex;

// Instance GUIDs carry the joystick id in the low byte of the first word.
constexpr uint32_t kInstanceBase = 0xDE207000u;
// The id byte that marks the recording fake: its instance GUID has Data1 = kInstanceBase + 0xFF =
// 0xDE2070FF, which no joystick below id 255 can produce.
constexpr uint32_t kFakeId = 0xFF;
constexpr GUID kInstanceTail = {0, 0x4A11, 0x11F0, {'D', 'E', 'Z', 'O', 'R', 'J', 'O', 'Y'}};

GUID InstanceGuid(uint32_t id)
{
    // Every instance GUID shares this tail and differs only in Data1; IdOfInstance depends on this
    // to tell them from other GUIDs.
    GUID guid = kInstanceTail;
    guid.Data1 = kInstanceBase + id;
    return guid;
}

// The id an instance GUID names, or -1.
int IdOfInstance(const GUID& guid)
{
    // Data1 is overwritten before the compare, so the test checks only the shared tail; the base
    // is checked separately on the next line.
    GUID probe = guid;
    probe.Data1 = kInstanceTail.Data1;
    // For example, Data1 0xDE207003 passes (0xDE207003 & ~0xFF is the base) and yields id 3, while
    // 0xDE206F03 fails and yields -1.
    if (!IsEqualGUID(probe, kInstanceTail) || (guid.Data1 & ~0xFFu) != kInstanceBase)
        return -1;
    return static_cast<int>(guid.Data1 & 0xFFu);
}

// Shared by every fake device. DiUseFakeHapticForTests resets it, the test hook in
// DirectInputCreateA sets it up, and gMutex guards it.
struct FakeState
{
    bool on = false;
    // The handle the next fake effect gets: 0, 1, 2 and so on, counting again from 0 after
    // DiUseFakeHapticForTests.
    int nextEffect = 0;
    // When this is not DI_OK, CreateEffect on the fake returns it before it converts or records
    // anything.
    HRESULT createResult = DI_OK;
    // Filled only while log is null, so tests read them through DiFakeRecords.
    std::vector<DiFakeRecord> records;
    FILE* log = nullptr; // DEZOR_HAPTIC_OUT
} gFake;

// Indexed by DiFakeOp, so the order must match the enum; the assert below catches a change in the
// count but not a change in the order.
const char* const kOpNames[] = {"create",  "update", "start",    "stop",      "destroy",
                                "stopall", "pause",  "continue", "autocenter"};
static_assert(std::size(kOpNames) == static_cast<size_t>(DiFakeOp::Autocenter) + 1);

// A record's line in the hook's file: the operation and effect, the gain and sample period, the
// SDL type, the direction and the force (a constant's level, a periodic's magnitude, a
// condition's first coefficient), and the value.
void LogRecord(const DiFakeRecord& r)
{
    // Records for start, stop and the device-wide operations carry zeroed data, so their type is 0
    // and the last branch leaves direction and force at 0.
    const SDL_HapticEffect& e = r.data;
    int direction = 0, force = 0;
    if (e.type == SDL_HAPTIC_CONSTANT)
    {
        direction = static_cast<int>(e.constant.direction.dir[0]);
        force = e.constant.level;
    }
    else if (e.type == SDL_HAPTIC_SPRING || e.type == SDL_HAPTIC_DAMPER ||
             e.type == SDL_HAPTIC_INERTIA || e.type == SDL_HAPTIC_FRICTION)
        force = e.condition.right_coeff[0];
    else if (e.type != 0)
    {
        direction = static_cast<int>(e.periodic.direction.dir[0]);
        force = e.periodic.magnitude;
    }
    // For example, a start of effect 2 that plays three times prints "start 2 gain 0 period 0 type
    // 0 dir 0 force 0 value 3".
    std::fprintf(gFake.log, "%s %d gain %u period %u type %u dir %d force %d value %u\n",
                 kOpNames[static_cast<int>(r.op)], r.effect, static_cast<unsigned>(r.gain),
                 static_cast<unsigned>(r.samplePeriod), static_cast<unsigned>(e.type), direction,
                 force, static_cast<unsigned>(r.value));
    // Flushed after each line so the file stays current even if the program ends without closing
    // it.
    std::fflush(gFake.log);
}

void Record(DiFakeOp op, int effect, const SDL_HapticEffect* data = nullptr, Uint32 value = 0,
            DWORD gain = 0, DWORD samplePeriod = 0)
{
    // Zero-initialised so that records without data, gain or period compare and print as zeros.
    DiFakeRecord record{};
    record.op = op;
    record.effect = effect;
    if (data != nullptr)
        record.data = *data;
    record.value = value;
    record.gain = gain;
    record.samplePeriod = samplePeriod;
    // A run that writes its records keeps none: a whole game would pile them up unread.
    if (gFake.log != nullptr)
        LogRecord(record);
    else
        gFake.records.push_back(record);
}

// Chooses which DirectInput type-specific structure an effect holds and which SDL effect union
// member Convert fills.
enum class Kind
{
    Constant,
    Ramp,
    Periodic,
    Condition,
};

struct KindOf
{
    const GUID* guid;
    Kind kind;
    Uint16 sdlType;
};

// SDL type values are single bits, so CreateEffect can test a device's support by ANDing one with
// SDL_HapticQuery's mask.
const KindOf kKinds[] = {
    {&GUID_ConstantForce, Kind::Constant, SDL_HAPTIC_CONSTANT},
    {&GUID_RampForce, Kind::Ramp, SDL_HAPTIC_RAMP},
    {&GUID_Square, Kind::Periodic, SDL_HAPTIC_LEFTRIGHT},
    {&GUID_Sine, Kind::Periodic, SDL_HAPTIC_SINE},
    {&GUID_Triangle, Kind::Periodic, SDL_HAPTIC_TRIANGLE},
    {&GUID_SawtoothUp, Kind::Periodic, SDL_HAPTIC_SAWTOOTHUP},
    {&GUID_SawtoothDown, Kind::Periodic, SDL_HAPTIC_SAWTOOTHDOWN},
    {&GUID_Spring, Kind::Condition, SDL_HAPTIC_SPRING},
    {&GUID_Damper, Kind::Condition, SDL_HAPTIC_DAMPER},
    {&GUID_Inertia, Kind::Condition, SDL_HAPTIC_INERTIA},
    {&GUID_Friction, Kind::Condition, SDL_HAPTIC_FRICTION},
};

// Axis offsets map only to X, Y and Z, so no effect can name more than three axes; this also
// bounds the condition records.
constexpr int kMaxAxes = 3;

// An effect's parameters as DirectInput gave them.
struct Params
{
    // Stays 0 until a direction is applied; Convert treats any value other than polar as
    // Cartesian.
    DWORD coordinates = 0; // DIEFF_CARTESIAN or DIEFF_POLAR
    DWORD duration = 0;
    DWORD samplePeriod = 0;
    // Full gain unless the caller sets one; Force and Scaled multiply by gain/10000, so 10000
    // leaves values unscaled.
    DWORD gain = DI_FFNOMINALMAX;
    DWORD trigger = DIEB_NOTRIGGER;
    DWORD triggerRepeat = 0;
    DWORD axisCount = 0;
    // These are indices into SDL's direction and condition arrays, not DirectInput offsets;
    // AxisIndex converts them.
    int axes[kMaxAxes] = {}; // SDL axis indices
    LONG direction[kMaxAxes] = {};
    bool hasEnvelope = false;
    DIENVELOPE envelope{};
    DICONSTANTFORCE constant{};
    DIRAMPFORCE ramp{};
    DIPERIODIC periodic{};
    DICONDITION conditions[kMaxAxes]{};
    // How many records of conditions hold data; zero until type-specific parameters have been
    // applied.
    DWORD conditionCount = 0;
};

// X, Y and Z only; any other offset, including a button, returns -1, which Apply rejects.
int AxisIndex(DWORD offset)
{
    switch (offset)
    {
        case DIJOFS_X:
            return 0;
        case DIJOFS_Y:
            return 1;
        case DIJOFS_Z:
            return 2;
        default:
            return -1;
    }
}

size_t TypeSpecificSize(Kind kind)
{
    switch (kind)
    {
        case Kind::Constant:
            return sizeof(DICONSTANTFORCE);
        case Kind::Ramp:
            return sizeof(DIRAMPFORCE);
        case Kind::Periodic:
            return sizeof(DIPERIODIC);
        case Kind::Condition:
            return sizeof(DICONDITION);
    }
    // Only reached if kind holds a value outside the enum.
    return 0;
}

// Merges the fields that `flags` names into `p`; `p` is left alone when anything is wrong.
HRESULT Apply(const DIEFFECT* e, DWORD flags, Kind kind, Params& p)
{
    // Flags outside DIEP_ALLPARAMS are refused outright rather than ignored. Two structure sizes
    // are accepted.
    if (e == nullptr || (e->dwSize != sizeof(DIEFFECT) && e->dwSize != DIEFFECT_SIZE_32) ||
        (flags & ~DIEP_ALLPARAMS) != 0)
        return DIERR_INVALIDPARAM;
    // All changes go to a copy that is committed only at the end, so an early return leaves p
    // exactly as it was.
    Params n = p;
    if (flags & DIEP_DURATION)
        n.duration = e->dwDuration;
    if (flags & DIEP_SAMPLEPERIOD)
        n.samplePeriod = e->dwSamplePeriod;
    if (flags & DIEP_GAIN)
    {
        if (e->dwGain > DI_FFNOMINALMAX)
            return DIERR_INVALIDPARAM;
        n.gain = e->dwGain;
    }
    if (flags & DIEP_TRIGGERBUTTON)
        n.trigger = e->dwTriggerButton;
    if (flags & DIEP_TRIGGERREPEATINTERVAL)
        n.triggerRepeat = e->dwTriggerRepeatInterval;
    if (flags & DIEP_AXES)
    {
        // Axes must be given as object offsets and number one to three; a count of 0 or 4 fails.
        if (e->cAxes < 1 || e->cAxes > kMaxAxes || e->rgdwAxes == nullptr ||
            !(e->dwFlags & DIEFF_OBJECTOFFSETS))
            return DIERR_INVALIDPARAM;
        for (DWORD i = 0; i < e->cAxes; ++i)
            if ((n.axes[i] = AxisIndex(e->rgdwAxes[i])) < 0)
                return DIERR_INVALIDPARAM;
        n.axisCount = e->cAxes;
    }
    if (flags & DIEP_DIRECTION)
    {
        DWORD system = e->dwFlags & (DIEFF_CARTESIAN | DIEFF_POLAR);
        // Directions are checked against the axis count after any axes in this same call have been
        // merged, so the axes must come in this call or an earlier one. Polar directions need
        // exactly two axes.
        if ((system != DIEFF_CARTESIAN && system != DIEFF_POLAR) || e->rglDirection == nullptr ||
            e->cAxes != n.axisCount || (system == DIEFF_POLAR && e->cAxes != 2))
            return DIERR_INVALIDPARAM;
        n.coordinates = system;
        for (DWORD i = 0; i < e->cAxes; ++i)
            n.direction[i] = e->rglDirection[i];
    }
    if (flags & DIEP_ENVELOPE)
    {
        if (e->lpEnvelope != nullptr && e->lpEnvelope->dwSize != sizeof(DIENVELOPE))
            return DIERR_INVALIDPARAM;
        n.hasEnvelope = e->lpEnvelope != nullptr;
        // A null envelope is allowed and removes any earlier envelope; a non-null one must carry
        // the right dwSize.
        n.envelope = n.hasEnvelope ? *e->lpEnvelope : DIENVELOPE{};
    }
    if (flags & DIEP_TYPESPECIFICPARAMS)
    {
        size_t unit = TypeSpecificSize(kind);
        size_t bytes = e->cbTypeSpecificParams;
        // The size must be a whole number of records: one for constant, ramp and periodic effects,
        // and one to three DICONDITIONs. For example, 2 × sizeof(DICONDITION) gives conditionCount
        // 2.
        if (e->lpvTypeSpecificParams == nullptr || bytes == 0 || bytes % unit != 0 ||
            bytes / unit > (kind == Kind::Condition ? kMaxAxes : 1u))
            return DIERR_INVALIDPARAM;
        void* dest = kind == Kind::Constant   ? static_cast<void*>(&n.constant)
                     : kind == Kind::Ramp     ? static_cast<void*>(&n.ramp)
                     : kind == Kind::Periodic ? static_cast<void*>(&n.periodic)
                                              : static_cast<void*>(n.conditions);
        std::memcpy(dest, e->lpvTypeSpecificParams, bytes);
        if (kind == Kind::Condition)
            n.conditionCount = static_cast<DWORD>(bytes / unit);
    }
    // A condition gives one record per axis.
    if (kind == Kind::Condition && n.conditionCount != 0 && n.axisCount != 0 &&
        n.conditionCount != n.axisCount)
        return DIERR_INVALIDPARAM;
    p = n;
    return DI_OK;
}

Sint16 Force(LONG value, DWORD gain)
{
    // The value is clamped first, so the largest product, 10000 × 10000 × 32767, fits easily in 64
    // bits and the result stays within ±32767.
    int64_t v = std::clamp<int64_t>(value, -DI_FFNOMINALMAX, DI_FFNOMINALMAX);
    // For example, level 5000 at gain 10000 gives 5000 × 10000 × 32767 / 100000000 = 16383, and
    // level 10000 at gain 5000 gives the same.
    return static_cast<Sint16>(v * gain * 32767 / (int64_t{DI_FFNOMINALMAX} * DI_FFNOMINALMAX));
}

Uint16 Scaled(DWORD value, DWORD gain, int64_t top)
{
    // For example, saturation 10000 at full gain with top 65535 gives 65535; at gain 5000 it gives
    // 32767.
    int64_t v = std::min<int64_t>(value, DI_FFNOMINALMAX);
    return static_cast<Uint16>(v * gain * top / (int64_t{DI_FFNOMINALMAX} * DI_FFNOMINALMAX));
}

Uint32 Milliseconds(DWORD microseconds)
{
    // Checked before rounding because INFINITE would otherwise turn into a finite length of about
    // 4.3 million ms.
    if (microseconds == INFINITE)
        return SDL_HAPTIC_INFINITY;
    // Rounds to the nearest millisecond: 1499 µs gives 1 and 1500 µs gives 2. The 64-bit sum keeps
    // large values from wrapping.
    return static_cast<Uint32>((uint64_t{microseconds} + 500) / 1000);
}

Uint16 Milliseconds16(DWORD microseconds)
{
    // Used for SDL's 16-bit fields, so long times are capped: 70,000,000 µs would be 70000 ms and
    // becomes 65535.
    return static_cast<Uint16>(std::min<uint64_t>((uint64_t{microseconds} + 500) / 1000, 0xFFFF));
}

SDL_HapticEffect Convert(const KindOf& kind, const Params& p)
{
    // Zeroed first so that every field this function leaves unset, such as unused axes and
    // envelope parts, is 0.
    SDL_HapticEffect out;
    std::memset(&out, 0, sizeof out);
    out.type = kind.sdlType;

    SDL_HapticDirection direction{};
    if (p.coordinates == DIEFF_POLAR)
    {
        direction.type = SDL_HAPTIC_POLAR;
        // Brought into 0..35999 even when the value is negative: -9000 % 36000 is -9000, plus
        // 36000 gives 27000.
        direction.dir[0] = ((p.direction[0] % 36000) + 36000) % 36000;
    }
    else
    {
        direction.type = SDL_HAPTIC_CARTESIAN;
        for (DWORD i = 0; i < p.axisCount; ++i)
            direction.dir[p.axes[i]] = p.direction[i];
    }
    Uint32 length = Milliseconds(p.duration);
    Uint16 button = 0;
    // Only buttons 0 to 31 map to SDL's numbering; any other trigger value leaves button 0,
    // meaning no trigger.
    if (p.trigger != DIEB_NOTRIGGER && p.trigger >= DIJOFS_BUTTON(0) &&
        p.trigger < DIJOFS_BUTTON(32))
        button = static_cast<Uint16>(p.trigger - DIJOFS_BUTTON(0) + 1);
    Uint16 interval = Milliseconds16(p.triggerRepeat);
    Uint16 attackLength = Milliseconds16(p.envelope.dwAttackTime);
    // Envelope levels use the same gain as the effect, so a half-gain effect also has half-height
    // attack and fade.
    Uint16 attackLevel = Scaled(p.envelope.dwAttackLevel, p.gain, 32767);
    Uint16 fadeLength = Milliseconds16(p.envelope.dwFadeTime);
    Uint16 fadeLevel = Scaled(p.envelope.dwFadeLevel, p.gain, 32767);

    switch (kind.kind)
    {
        case Kind::Constant:
            // Values are in the order of SDL_HapticConstant's fields; the 0 is the delay, which
            // DirectInput's parameters here do not set.
            out.constant = {kind.sdlType,
                            direction,
                            length,
                            0,
                            button,
                            interval,
                            Force(p.constant.lMagnitude, p.gain),
                            attackLength,
                            attackLevel,
                            fadeLength,
                            fadeLevel};
            break;
        case Kind::Ramp:
            out.ramp = {kind.sdlType,
                        direction,
                        length,
                        0,
                        button,
                        interval,
                        Force(p.ramp.lStart, p.gain),
                        Force(p.ramp.lEnd, p.gain),
                        attackLength,
                        attackLevel,
                        fadeLength,
                        fadeLevel};
            break;
        case Kind::Periodic:
            out.periodic = {
                kind.sdlType,
                direction,
                length,
                0,
                button,
                interval,
                Milliseconds16(p.periodic.dwPeriod),
                Force(static_cast<LONG>(std::min<DWORD>(p.periodic.dwMagnitude, DI_FFNOMINALMAX)),
                      p.gain),
                Force(p.periodic.lOffset, p.gain),
                static_cast<Uint16>(p.periodic.dwPhase % 36000),
                attackLength,
                attackLevel,
                fadeLength,
                fadeLevel};
            break;
        case Kind::Condition:
        {
            SDL_HapticCondition& c = out.condition;
            c.type = kind.sdlType;
            c.direction = direction;
            c.length = length;
            c.button = button;
            c.interval = interval;
            // Bounded by both counts, so if they ever differ, extra records or axes are ignored
            // instead of indexing past the arrays.
            for (DWORD i = 0; i < p.conditionCount && i < p.axisCount; ++i)
            {
                const DICONDITION& d = p.conditions[i];
                int axis = p.axes[i];
                c.right_sat[axis] = Scaled(d.dwPositiveSaturation, p.gain, 65535);
                c.left_sat[axis] = Scaled(d.dwNegativeSaturation, p.gain, 65535);
                c.right_coeff[axis] = Force(d.lPositiveCoefficient, p.gain);
                c.left_coeff[axis] = Force(d.lNegativeCoefficient, p.gain);
                // The dead band ignores the effect's gain, and a negative dead band counts as 0.
                c.deadband[axis] = Scaled(static_cast<DWORD>(std::max<LONG>(d.lDeadBand, 0)),
                                          DI_FFNOMINALMAX, 32767);
                // Full gain is used here, so the centre offset is converted but never scaled by
                // the effect's gain.
                c.center[axis] = Force(d.lOffset, DI_FFNOMINALMAX);
            }
            break;
        }
    }
    return out;
}

class Device;

class Effect final : public IDirectInputEffect
{
public:
    // The effect holds a reference on its device, so the device outlives every effect created from
    // it.
    Effect(Device* device, const KindOf& kind, const Params& params, int handle);
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetParameters(const DIEFFECT* peff, DWORD dwFlags) override;
    HRESULT Start(DWORD dwIterations, DWORD dwFlags) override;
    HRESULT Stop() override;
    HRESULT GetEffectStatus(DWORD* pdwFlags) override;

    // Set by Start and cleared by Stop and Device::StopAll; GetEffectStatus starts from it.
    bool playing = false;

private:
    Device* mDevice;
    // Refers into kKinds, which lasts for the whole program.
    const KindOf& mKind;
    Params mParams;
    // An SDL effect id, or for the fake the number taken from gFake.nextEffect.
    int mHandle;
    ULONG mRefs = 1;
    // The time of the latest Start; GetEffectStatus uses it to estimate on devices that cannot
    // report status.
    Uint32 mStartTicks = 0;
    Uint32 mIterations = 0;
};

class Device final : public IDirectInputDevice2A
{
public:
    Device(int id, SDL_Haptic* haptic) : mId(id), mHaptic(haptic) {}
    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetCapabilities(DIDEVCAPS* lpDIDevCaps) override;
    HRESULT SetDataFormat(const DIDATAFORMAT* lpdf) override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwFlags) override;
    HRESULT SetProperty(const GUID* rguidProp, const DIPROPHEADER* pdiph) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT CreateEffect(REFIID rguid, const DIEFFECT* lpeff, IDirectInputEffect** ppdeff,
                         void* punkOuter) override;
    HRESULT SendForceFeedbackCommand(DWORD dwFlags) override;

    bool Fake() const { return mId == static_cast<int>(kFakeId); }
    bool ExclusivelyAcquired() const { return mAcquired && (mCooperation & DISCL_EXCLUSIVE); }
    SDL_Haptic* Haptic() const { return mHaptic; }
    // Called by Effect::Release, so StopAll never reaches an effect that has been deleted.
    void Forget(Effect* effect) { std::erase(mEffects, effect); }
    // Takes no lock itself; its callers already hold gMutex.
    void StopAll();

private:
    // Private so that only Release can delete a device.
    ~Device() override;

    int mId;
    // Null for the fake, and for a joystick whose haptic device did not open; such a device cannot
    // create effects.
    SDL_Haptic* mHaptic;
    ULONG mRefs = 1;
    bool mFormatSet = false;
    DWORD mCooperation = 0;
    bool mAcquired = false;
    std::vector<Effect*> mEffects;
};

Effect::Effect(Device* device, const KindOf& kind, const Params& params, int handle)
    : mDevice(device), mKind(kind), mParams(params), mHandle(handle)
{
    mDevice->AddRef();
}

ULONG Effect::AddRef()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    return ++mRefs;
}

ULONG Effect::Release()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (--mRefs > 0)
        return mRefs;
    // The SDL effect is destroyed only while a haptic device is open; the device reference is
    // dropped last because it may delete the device.
    if (mDevice->Fake())
        Record(DiFakeOp::Destroy, mHandle);
    else if (mDevice->Haptic() != nullptr)
        SDL_HapticDestroyEffect(mDevice->Haptic(), mHandle);
    mDevice->Forget(this);
    mDevice->Release();
    delete this;
    return 0;
}

HRESULT Effect::SetParameters(const DIEFFECT* peff, DWORD dwFlags)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // Built on a copy, and the new parameters are committed only after SDL or the fake has
    // accepted them; a failed update leaves the old ones in place.
    Params next = mParams;
    if (HRESULT hr = Apply(peff, dwFlags, mKind.kind, next); hr != DI_OK)
        return hr;
    SDL_HapticEffect converted = Convert(mKind, next);
    if (mDevice->Fake())
        Record(DiFakeOp::Update, mHandle, &converted, 0, next.gain, next.samplePeriod);
    else if (SDL_HapticUpdateEffect(mDevice->Haptic(), mHandle, &converted) < 0)
        return DIERR_GENERIC;
    mParams = next;
    return DI_OK;
}

HRESULT Effect::Start(DWORD dwIterations, DWORD dwFlags)
{
    (void)dwFlags;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // Zero iterations are refused, and INFINITE maps to SDL_HAPTIC_INFINITY.
    if (dwIterations == 0)
        return DIERR_INVALIDPARAM;
    if (!mDevice->ExclusivelyAcquired())
        return DIERR_NOTEXCLUSIVEACQUIRED;
    Uint32 iterations = dwIterations == INFINITE ? SDL_HAPTIC_INFINITY : dwIterations;
    if (mDevice->Fake())
        Record(DiFakeOp::Start, mHandle, nullptr, iterations);
    else if (SDL_HapticRunEffect(mDevice->Haptic(), mHandle, iterations) < 0)
        return DIERR_GENERIC;
    playing = true;
    // Restarting resets the clock, so the estimate in GetEffectStatus always counts from the most
    // recent start.
    mStartTicks = SDL_GetTicks();
    mIterations = iterations;
    return DI_OK;
}

HRESULT Effect::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (!mDevice->ExclusivelyAcquired())
        return DIERR_NOTEXCLUSIVEACQUIRED;
    if (mDevice->Fake())
        Record(DiFakeOp::Stop, mHandle);
    else if (SDL_HapticStopEffect(mDevice->Haptic(), mHandle) < 0)
        return DIERR_GENERIC;
    playing = false;
    return DI_OK;
}

HRESULT Effect::GetEffectStatus(DWORD* pdwFlags)
{
    if (pdwFlags == nullptr)
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    bool now = playing;
    // The fake plays until stopped; a device that cannot report is estimated from the
    // effect's length.
    if (!mDevice->Fake() && playing)
    {
        SDL_Haptic* haptic = mDevice->Haptic();
        // Uses SDL's status when the device supports it; otherwise an infinite length or infinite
        // iterations leaves the effect reported as playing until it is stopped.
        if (SDL_HapticQuery(haptic) & SDL_HAPTIC_STATUS)
            now = SDL_HapticGetEffectStatus(haptic, mHandle) == 1;
        else
        {
            Uint32 length = Milliseconds(mParams.duration);
            if (length != SDL_HAPTIC_INFINITY && mIterations != SDL_HAPTIC_INFINITY)
                now = uint64_t{SDL_GetTicks() - mStartTicks} < uint64_t{length} * mIterations;
        }
    }
    *pdwFlags = now ? DIEGES_PLAYING : 0;
    return DI_OK;
}

Device::~Device()
{
    if (mHaptic != nullptr)
        SDL_HapticClose(mHaptic);
}

HRESULT Device::QueryInterface(REFIID riid, void** ppvObj)
{
    if (ppvObj == nullptr)
        return DIERR_INVALIDPARAM;
    // Both interface ids return the same object, with a new reference.
    if (IsEqualGUID(riid, IID_IDirectInputDeviceA) || IsEqualGUID(riid, IID_IDirectInputDevice2A))
    {
        AddRef();
        *ppvObj = static_cast<IDirectInputDevice2A*>(this);
        return DI_OK;
    }
    *ppvObj = nullptr;
    return DIERR_NOINTERFACE;
}

ULONG Device::AddRef()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    return ++mRefs;
}

ULONG Device::Release()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (--mRefs > 0)
        return mRefs;
    delete this;
    return 0;
}

HRESULT Device::GetCapabilities(DIDEVCAPS* caps)
{
    if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS))
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    DIDEVCAPS out{};
    out.dwSize = sizeof(DIDEVCAPS);
    out.dwDevType = DIDEVTYPE_JOYSTICK;
    if (Fake())
    {
        // The fake always reports two axes, twelve buttons and force feedback.
        out.dwFlags = DIDC_ATTACHED | DIDC_FORCEFEEDBACK;
        out.dwAxes = 2;
        out.dwButtons = 12;
    }
    else
    {
        JoyDeviceInfo devices[JOY_MAX_IDS];
        int count = JoyListDevices(devices, JOY_MAX_IDS);
        // A joystick that is no longer listed keeps zero counts and has no DIDC_ATTACHED flag,
        // though an open haptic device still adds force feedback below.
        for (int i = 0; i < count; ++i)
            if (devices[i].id == mId)
            {
                out.dwFlags = DIDC_ATTACHED;
                out.dwAxes = static_cast<DWORD>(devices[i].axes);
                out.dwButtons = static_cast<DWORD>(devices[i].buttons);
                out.dwPOVs = static_cast<DWORD>(devices[i].hats);
            }
        if (mHaptic != nullptr)
            out.dwFlags |= DIDC_FORCEFEEDBACK;
    }
    if (out.dwFlags & DIDC_FORCEFEEDBACK)
    {
        // Both in microseconds: 1000 is one millisecond.
        out.dwFFSamplePeriod = 1000;
        out.dwFFMinTimeResolution = 1000; // SDL times effects in milliseconds
    }
    *caps = out;
    return DI_OK;
}

HRESULT Device::SetDataFormat(const DIDATAFORMAT* lpdf)
{
    if (lpdf == nullptr)
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (mAcquired)
        return DIERR_ACQUIRED;
    // Only the fact that a format was given is kept; Acquire needs it.
    mFormatSet = true;
    return DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND hwnd, DWORD dwFlags)
{
    (void)hwnd;
    DWORD access = dwFlags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    DWORD focus = dwFlags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    // Exactly one bit from each pair must be set: EXCLUSIVE|NONEXCLUSIVE leaves access equal to
    // both bits and fails.
    if ((access != DISCL_EXCLUSIVE && access != DISCL_NONEXCLUSIVE) ||
        (focus != DISCL_FOREGROUND && focus != DISCL_BACKGROUND))
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // Only the exclusive bit is read later, by ExclusivelyAcquired; Start, Stop and
    // SendForceFeedbackCommand need it.
    mCooperation = dwFlags;
    return DI_OK;
}

HRESULT Device::SetProperty(const GUID* rguidProp, const DIPROPHEADER* pdiph)
{
    if (pdiph == nullptr)
        return DIERR_INVALIDPARAM;
    // Compares the property pointer itself, not the GUID it points to.
    if (rguidProp != DIPROP_AUTOCENTER)
        return DIERR_UNSUPPORTED;
    if (pdiph->dwSize != sizeof(DIPROPDWORD) || pdiph->dwHeaderSize != sizeof(DIPROPHEADER) ||
        pdiph->dwObj != 0 || pdiph->dwHow != DIPH_DEVICE)
        return DIERR_INVALIDPARAM;
    DWORD value = reinterpret_cast<const DIPROPDWORD*>(pdiph)->dwData;
    if (value != DIPROPAUTOCENTER_OFF && value != DIPROPAUTOCENTER_ON)
        return DIERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // SDL's autocentre strength runs from 0 to 100, so on becomes full strength.
    int autocenter = value == DIPROPAUTOCENTER_ON ? 100 : 0;
    if (Fake())
        Record(DiFakeOp::Autocenter, -1, nullptr, static_cast<Uint32>(autocenter));
    else if (mHaptic == nullptr || !(SDL_HapticQuery(mHaptic) & SDL_HAPTIC_AUTOCENTER) ||
             SDL_HapticSetAutocenter(mHaptic, autocenter) < 0)
        return DIERR_UNSUPPORTED;
    return DI_OK;
}

HRESULT Device::Acquire()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // The data format must have been set first; a second Acquire returns DI_NOEFFECT and changes
    // nothing.
    if (!mFormatSet)
        return DIERR_INVALIDPARAM;
    if (mAcquired)
        return DI_NOEFFECT;
    mAcquired = true;
    return DI_OK;
}

void Device::StopAll()
{
    if (Fake())
        Record(DiFakeOp::StopAll, -1);
    else if (mHaptic != nullptr)
        SDL_HapticStopAll(mHaptic);
    // Every effect of the device is marked stopped, even when SDL is not called because no haptic
    // device is open.
    for (Effect* effect : mEffects)
        effect->playing = false;
}

HRESULT Device::Unacquire()
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (!mAcquired)
        return DI_NOEFFECT;
    // Letting the device go stops its effects.
    StopAll();
    mAcquired = false;
    return DI_OK;
}

HRESULT Device::CreateEffect(REFIID rguid, const DIEFFECT* lpeff, IDirectInputEffect** ppdeff,
                             void* punkOuter)
{
    if (ppdeff == nullptr || punkOuter != nullptr)
        return DIERR_INVALIDPARAM;
    *ppdeff = nullptr;
    const KindOf* kind = nullptr;
    // The table is searched before the lock is taken, since it never changes.
    for (const KindOf& k : kKinds)
        if (IsEqualGUID(*k.guid, rguid))
            kind = &k;
    if (kind == nullptr)
        return DIERR_DEVICENOTREG;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // The device must report support for this SDL type, so a joystick without an open haptic
    // device fails here.
    if (!Fake() && (mHaptic == nullptr || !(SDL_HapticQuery(mHaptic) & kind->sdlType)))
        return DIERR_UNSUPPORTED;
    if (Fake() && gFake.createResult != DI_OK)
        return gFake.createResult;
    Params params;
    // Every parameter group is applied, so a null lpeff or missing type-specific data fails with
    // DIERR_INVALIDPARAM.
    if (HRESULT hr = Apply(lpeff, DIEP_ALLPARAMS, kind->kind, params); hr != DI_OK)
        return hr;
    // Axes are required, and condition effects also need at least one condition record.
    if (params.axisCount == 0 || (kind->kind == Kind::Condition && params.conditionCount == 0))
        return DIERR_INCOMPLETEEFFECT;
    SDL_HapticEffect converted = Convert(*kind, params);
    int handle;
    if (Fake())
    {
        handle = gFake.nextEffect++;
        Record(DiFakeOp::Create, handle, &converted, 0, params.gain, params.samplePeriod);
    }
    else if ((handle = SDL_HapticNewEffect(mHaptic, &converted)) < 0)
        return DIERR_DEVICEFULL;
    Effect* effect = new Effect(this, *kind, params, handle);
    // Tracked so that StopAll can clear playing; Effect::Release removes the entry.
    mEffects.push_back(effect);
    *ppdeff = effect;
    return DI_OK;
}

HRESULT Device::SendForceFeedbackCommand(DWORD dwFlags)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (!ExclusivelyAcquired())
        return DIERR_NOTEXCLUSIVEACQUIRED;
    switch (dwFlags)
    {
        // Effects stay downloaded here, so a reset only has to stop them.
        case DISFFC_RESET:
        case DISFFC_STOPALL:
            // Clears the playing flag on every effect, but the effects stay created.
            StopAll();
            return DI_OK;
        case DISFFC_PAUSE:
            if (Fake())
                Record(DiFakeOp::Pause, -1);
            else if (SDL_HapticPause(mHaptic) < 0)
                return DIERR_UNSUPPORTED;
            return DI_OK;
        case DISFFC_CONTINUE:
            if (Fake())
                Record(DiFakeOp::Continue, -1);
            else if (SDL_HapticUnpause(mHaptic) < 0)
                return DIERR_UNSUPPORTED;
            return DI_OK;
        default:
            return DIERR_INVALIDPARAM;
    }
}

class DirectInput final : public IDirectInputA
{
public:
    ULONG AddRef() override
    {
        std::lock_guard<std::recursive_mutex> lock(gMutex);
        return ++mRefs;
    }
    ULONG Release() override
    {
        std::lock_guard<std::recursive_mutex> lock(gMutex);
        if (--mRefs > 0)
            return mRefs;
        delete this;
        return 0;
    }
    HRESULT EnumDevices(DWORD dwDevType, LPDIENUMDEVICESCALLBACKA lpCallback, LPVOID pvRef,
                        DWORD dwFlags) override;
    HRESULT CreateDevice(REFIID rguid, IDirectInputDeviceA** lplpDirectInputDevice,
                         void* pUnkOuter) override;

private:
    ULONG mRefs = 1;
};

HRESULT DirectInput::EnumDevices(DWORD dwDevType, LPDIENUMDEVICESCALLBACKA lpCallback, LPVOID pvRef,
                                 DWORD dwFlags)
{
    // Only the two listed flags are accepted; any other bit is refused.
    if (lpCallback == nullptr || (dwFlags & ~(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK)) != 0)
        return DIERR_INVALIDPARAM;
    // Other device types simply produce no callbacks.
    if (dwDevType != 0 && dwDevType != DIDEVTYPE_JOYSTICK)
        return DI_OK;

    // The list is taken first so that the callback may create devices.
    std::vector<DIDEVICEINSTANCEA> found;
    auto add = [&](uint32_t id, const char* name, Uint16 vendor, Uint16 product)
    {
        DIDEVICEINSTANCEA instance{};
        instance.dwSize = sizeof instance;
        instance.guidInstance = InstanceGuid(id);
        instance.guidProduct = kInstanceTail;
        // Product in the high half and vendor in the low half: vendor 0x1234 and product 0x5678
        // give 0x56781234.
        instance.guidProduct.Data1 = (uint32_t{product} << 16) | vendor;
        instance.dwDevType = DIDEVTYPE_JOYSTICK;
        // snprintf truncates long names and always ends them with a terminator.
        std::snprintf(instance.tszInstanceName, sizeof instance.tszInstanceName, "%s", name);
        std::snprintf(instance.tszProductName, sizeof instance.tszProductName, "%s", name);
        found.push_back(instance);
    };
    bool fake;
    {
        std::lock_guard<std::recursive_mutex> lock(gMutex);
        // Read under the lock but used after it is released, so callbacks run without holding
        // gMutex.
        fake = gFake.on;
    }
    // While the fake is on, it is the only device listed, with or without DIEDFL_FORCEFEEDBACK.
    if (fake)
        add(kFakeId, "Dezor test force-feedback joystick", 0, 0);
    else
    {
        JoyDeviceInfo devices[JOY_MAX_IDS];
        int count = JoyListDevices(devices, JOY_MAX_IDS);
        for (int i = 0; i < count; ++i)
            if (devices[i].haptic || !(dwFlags & DIEDFL_FORCEFEEDBACK))
                add(static_cast<uint32_t>(devices[i].id), devices[i].name, devices[i].vendor,
                    devices[i].product);
    }
    for (const DIDEVICEINSTANCEA& instance : found)
        if (lpCallback(&instance, pvRef) == DIENUM_STOP)
            break;
    return DI_OK;
}

HRESULT DirectInput::CreateDevice(REFIID rguid, IDirectInputDeviceA** out, void* pUnkOuter)
{
    if (out == nullptr || pUnkOuter != nullptr)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    int id = IdOfInstance(rguid);
    bool fake;
    {
        std::lock_guard<std::recursive_mutex> lock(gMutex);
        fake = gFake.on;
    }
    // The fake instance opens only while the fake is on, and real ids are refused while it is on,
    // so one mode never mixes with the other.
    if (id == static_cast<int>(kFakeId))
    {
        if (!fake)
            return DIERR_DEVICENOTREG;
        *out = new Device(id, nullptr);
        return DI_OK;
    }
    if (id < 0 || fake)
        return DIERR_DEVICENOTREG;
    JoyDeviceInfo devices[JOY_MAX_IDS];
    int count = JoyListDevices(devices, JOY_MAX_IDS);
    // The joystick must still be listed at creation time; an id from an earlier enumeration may be
    // gone.
    bool attached =
        std::any_of(devices, devices + count, [&](const JoyDeviceInfo& d) { return d.id == id; });
    if (!attached)
        return DIERR_DEVICENOTREG;
    *out = new Device(id, JoyOpenHaptic(id));
    return DI_OK;
}

} // namespace

HRESULT DirectInputCreateA(HINSTANCE hinst, DWORD dwVersion, IDirectInputA** lplpDirectInput,
                           void* punkOuter)
{
    (void)hinst;
    (void)dwVersion;
    if (lplpDirectInput == nullptr || punkOuter != nullptr)
        return DIERR_INVALIDPARAM;
    {
        // Without a haptic subsystem the joysticks are still offered, none with force feedback.
        std::lock_guard<std::recursive_mutex> lock(gMutex);
        // Done once per process, under the lock, no matter how many DirectInput objects are
        // created.
        static bool hapticTried = false;
        if (!hapticTried)
        {
            hapticTried = true;
            // The result is not checked, so enumeration and devices still work if haptics cannot
            // start.
            SDL_InitSubSystem(SDL_INIT_HAPTIC);
            // Test hook DEZOR_HAPTIC_OUT=FILE: the program feels through the recording fake
            // joystick alone, each of its records a line of FILE.
            const char* path = std::getenv("DEZOR_HAPTIC_OUT");
            if (path != nullptr && *path != '\0')
            {
                gFake.on = true;
                gFake.log = std::fopen(path, "w");
                // If the file cannot be opened, the fake stays on and its records build up in
                // memory, because Record only writes when log is set.
                if (gFake.log == nullptr)
                    std::fprintf(stderr, "DEZOR_HAPTIC_OUT: cannot write %s\n", path);
            }
        }
    }
    *lplpDirectInput = new DirectInput;
    return DI_OK;
}

void DiUseFakeHapticForTests(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // Every counter and record is reset but the log file is left open, so a run under the test
    // hook keeps writing to it.
    gFake.on = on;
    gFake.nextEffect = 0;
    gFake.createResult = DI_OK;
    gFake.records.clear();
}

std::vector<DiFakeRecord> DiFakeRecords(void)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // Returns a copy, so later records do not change what the caller holds.
    return gFake.records;
}

void DiFakeClearRecords(void)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    gFake.records.clear();
}

void DiFakeFailCreateEffect(HRESULT hr)
{
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    // Takes effect on every later CreateEffect on the fake until DiUseFakeHapticForTests resets
    // it.
    gFake.createResult = hr;
}
