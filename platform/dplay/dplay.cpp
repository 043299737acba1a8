// The DirectPlay object: providers, sessions, players and the message queue, over the links of
// dplay_link.cpp. The host keeps the session (its description and players) and relays every
// message between machines; a joiner keeps a copy that the host's frames update.

#include "platform/dplay/dplay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay_internal.h"
#include "platform/dplay/dplay_wire.h"

// The GUIDs below let callers name an interface in QueryInterface and a provider in
// DirectPlayCreate or InitializeConnection; Providers() lists the two provider GUIDs, and each is
// matched by IsEqualGUID.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IDirectPlay = {
    0x5454E9A0, 0xDB65, 0x11CE, {0x92, 0x1C, 0x00, 0xAA, 0x00, 0x6C, 0x49, 0x72}};
const IID IID_IDirectPlay3A = {
    0x133EFE41, 0x32DC, 0x11D0, {0x9C, 0xFB, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
const GUID DPSPGUID_UDP = {0xDE20D901, 0x5A1C, 0x4E0B, {'D', 'E', 'Z', 'O', 'R', 'U', 'D', 'P'}};
const GUID DPSPGUID_LOOPBACK = {
    0xDE20D902, 0x5A1C, 0x4E0B, {'D', 'E', 'Z', 'O', 'R', 'L', 'O', 'O'}};

namespace
{

using Clock = std::chrono::steady_clock;

// The longest DpConnectLink may take to reach a host in Join.
constexpr int kConnectMs = 3000;
// The longest AwaitReply pumps the link for a join answer or a CreatePlayer answer before it gives
// up.
constexpr int kReplyMs = 5000;
// A machine that connects to a host but does not join within this time is let go, so that
// idle connections cannot hold the host's places.
constexpr int kJoinWindowMs = kReplyMs;
// The UDP default time-out, used by EnumSessions when the caller passes 0 and reported in DPCAPS;
// the loopback provider's default is 0.
constexpr DWORD kUdpEnumTimeoutMs = 500;
// Each Create resets the host's id counter to this value, and every player the host makes takes
// the next one.
constexpr DPID kFirstPlayerId = 0x00010001u;

// A provider as DirectPlayEnumerateA reports it and DirectPlayCreate or InitializeConnection
// matches it; kind selects which link the object builds.
struct Provider
{
    GUID guid;
    std::string name;
    DpProvider kind;
};

// Guards gFailNext and gTestProviders, which tests set from other threads.
std::mutex gHookMutex;
// One-shot failures by call: FailNext hands a stored HRESULT back once and then forgets it.
std::map<DpCall, HRESULT> gFailNext;
std::vector<Provider> gTestProviders;
// Read on every host pump by DropIdleMachines, so a test can shorten it without touching an open
// object.
std::atomic<int> gJoinWindowMs{kJoinWindowMs};
// -1 means no test clock is set; any other value is a fixed time in milliseconds that Now()
// returns instead of the steady clock.
std::atomic<int64_t> gTestClockMs{-1};

// The clock the queue's growth is measured by: the test's, when it set one.
Clock::time_point Now()
{
    // With ms = 2500, Now() returns the steady clock's epoch plus 2.5 s until the test sets
    // another value, so Growth sees no time pass between calls.
    const int64_t ms = gTestClockMs.load();
    return ms < 0 ? Clock::now() : Clock::time_point(std::chrono::milliseconds(ms));
}

// True, with *hr set, when a test armed a failure for this call; the entry is erased, so only the
// next call of that kind fails.
bool FailNext(DpCall call, HRESULT* hr)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    auto found = gFailNext.find(call);
    if (found == gFailNext.end())
        return false;
    *hr = found->second;
    gFailNext.erase(found);
    return true;
}

// The two built-in providers always come first, and any test providers follow in the order they
// were added.
std::vector<Provider> Providers()
{
    std::vector<Provider> list = {
        {DPSPGUID_UDP, "UDP/IP Connection", DpProvider::Udp},
        {DPSPGUID_LOOPBACK, "This-computer-only Connection", DpProvider::Loopback},
    };
    std::lock_guard<std::mutex> lock(gHookMutex);
    list.insert(list.end(), gTestProviders.begin(), gTestProviders.end());
    return list;
}

// Null gives an empty string, and any longer name is cut to DP_NAME_FIELD - 1 characters. strnlen
// keeps the read within that many bytes even when the text has no terminator there.
std::string Cut(const char* text)
{
    if (text == nullptr)
        return std::string();
    return std::string(text, strnlen(text, DP_NAME_FIELD - 1));
}

// Little-endian: v = 0x11223344 writes 44 33 22 11 to p[0..3].
void PutU32(BYTE* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The GUID in its usual byte order: Data1, Data2 and Data3 little-endian, then the eight Data4
// bytes as they stand, 16 bytes in all.
void PutGuid(BYTE* p, const GUID& g)
{
    PutU32(p, g.Data1);
    p[4] = static_cast<BYTE>(g.Data2);
    p[5] = static_cast<BYTE>(g.Data2 >> 8);
    p[6] = static_cast<BYTE>(g.Data3);
    p[7] = static_cast<BYTE>(g.Data3 >> 8);
    std::memcpy(p + 8, g.Data4, 8);
}

// One generator shared by every object, seeded once from random_device; the mutex keeps two
// threads from drawing from it at once.
GUID NewInstanceGuid()
{
    static std::mutex m;
    static std::mt19937 gen{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    GUID g;
    g.Data1 = static_cast<uint32_t>(gen());
    g.Data2 = static_cast<uint16_t>(gen());
    g.Data3 = static_cast<uint16_t>(gen());
    for (uint8_t& b : g.Data4)
        b = static_cast<uint8_t>(gen());
    return g;
}

// Accepts either the native structure size or the 32-bit layout's size, so a caller built with
// either layout passes.
bool DescSizeOk(const DPSESSIONDESC2* d)
{
    return d != nullptr &&
           (d->dwSize == sizeof(DPSESSIONDESC2) || d->dwSize == DPSESSIONDESC2_SIZE_32);
}

// A member of the session's player list. The host keeps every player; a joiner keeps a copy.
struct Player
{
    DPID id;
    uint32_t machine; // the host's peer id of the player's machine, 0 for the host's own
    // The player lives on the host's machine; GetPlayerCaps reports DPCAPS_ISHOST from this.
    bool onHost;
    // Made through this object. Only local players may send or be destroyed here, and only they
    // receive queued copies.
    bool local;
    std::string shortName;
    std::string longName;
};

// What a sender (or the whole queue) holds.
struct QueueLoad
{
    size_t messages = 0;
    size_t bytes = 0;
};

// Whether one more message of this size stays within a bound of messages and bytes.
bool Fits(const QueueLoad& load, size_t size, size_t messages, size_t bytes)
{
    // Written as load.bytes <= bytes - size, after size <= bytes, so the sum can never wrap. With
    // bytes 1000, size 100 and load.bytes 950: 950 <= 900 fails, so the message does not fit.
    return load.messages < messages && size <= bytes && load.bytes <= bytes - size;
}

// How far a sender's backlog has outgrown the fair rate: it rises with each message queued,
// falls with each one taken, and drains at the fair rate; it never goes below 0, so it is never
// more than the backlog itself.
struct Growth
{
    double messages = 0;
    double bytes = 0;
    Clock::time_point at{};

    // Takes away what the fair rate drains in the time since the last call. With a rate of R
    // messages a second and 0.5 s gone, messages falls by R/2 but stops at 0. A clock that has not
    // moved, or has gone back, only moves at.
    void Drain(Clock::time_point now)
    {
        if (now > at)
        {
            const double seconds = std::chrono::duration<double>(now - at).count();
            messages = std::max(0.0, messages - seconds * DP_FAIR_MESSAGES_PER_SECOND);
            bytes = std::max(0.0, bytes - seconds * DP_FAIR_BYTES_PER_SECOND);
        }
        at = now;
    }
    // Dequeue passes negative values, and the clamp keeps a drained count from going below 0 when
    // a message is taken.
    void Add(double count, double size)
    {
        messages = std::max(0.0, messages + count);
        bytes = std::max(0.0, bytes + size);
    }
    // More than a second's worth at the fair rate.
    bool TooFast() const
    {
        return messages > DP_FAIR_MESSAGES_PER_SECOND || bytes > DP_FAIR_BYTES_PER_SECOND;
    }
};

struct Message
{
    DPID from;
    DPID to;
    std::vector<uint8_t> data;
};

// What one sender has waiting for Receive, oldest first.
struct Backlog
{
    std::deque<Message> messages;
    QueueLoad load;
    Growth growth;
};

// How a message is to be kept when the queue is full.
enum class Keep
{
    Plain,      // dropped at the soft bounds
    Guaranteed, // kept up to the hard bounds
    Always,     // system messages: the player list must stay true
};

// The host's own session, or a joiner's copy of it, as DescOf and the wire record carry it; the
// player count is not kept here but taken from players_.
struct Session
{
    DWORD flags = 0;
    GUID instance{};
    GUID application{};
    DWORD maxPlayers = 0;
    std::string name;
    DWORD reserved[2] = {};
    DWORD user[4] = {};
};

// The session record (description, then name) of a found or joined session.
bool ReadSessionRecord(dpwire::Reader& r, Session* s, DWORD* pCurrent)
{
    // d is zeroed, so any field DpReadSessionDesc does not fill stays 0.
    DPSESSIONDESC2 d{};
    const uint8_t* desc = r.Bytes(dpwire::kDescSize);
    std::string name = r.Name();
    // r.Ok() is checked after both reads, so a record too short for the description or the name is
    // refused before anything in *s changes.
    if (!r.Ok() || !DpReadSessionDesc(desc, dpwire::kDescSize, &d))
        return false;
    s->flags = d.dwFlags;
    s->instance = d.guidInstance;
    s->application = d.guidApplication;
    s->maxPlayers = d.dwMaxPlayers;
    s->name = name;
    s->reserved[0] = d.dwReserved1;
    s->reserved[1] = d.dwReserved2;
    s->user[0] = d.dwUser1;
    s->user[1] = d.dwUser2;
    s->user[2] = d.dwUser3;
    s->user[3] = d.dwUser4;
    if (pCurrent != nullptr)
        *pCurrent = d.dwCurrentPlayers;
    return true;
}

// Builds the caller's view of a session. The name pointer stays null and is set by each caller to
// a buffer that outlives the use of d.
DPSESSIONDESC2 DescOf(const Session& s, DWORD current)
{
    DPSESSIONDESC2 d{};
    d.dwSize = sizeof(DPSESSIONDESC2);
    d.dwFlags = s.flags;
    d.guidInstance = s.instance;
    d.guidApplication = s.application;
    d.dwMaxPlayers = s.maxPlayers;
    d.dwCurrentPlayers = current;
    d.dwReserved1 = s.reserved[0];
    d.dwReserved2 = s.reserved[1];
    d.dwUser1 = s.user[0];
    d.dwUser2 = s.user[1];
    d.dwUser3 = s.user[2];
    d.dwUser4 = s.user[3];
    return d;
}

// A session heard during EnumSessions, with the address Join connects to.
struct FoundSession
{
    Session session;
    DWORD current;
    DpSessionAddress address;
};

// Implements IDirectPlay3A over one DpLink. Most public calls lock m_ and Pump() first, so that
// frames waiting on the link are handled before the call looks at players or the queue. Open
// starts a thread that pumps every few milliseconds while a session is open.
class DirectPlay final : public IDirectPlay3A
{
public:
    explicit DirectPlay(DpProvider provider) : provider_(provider) {}
    ~DirectPlay() override { Leave(); }

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override
    {
        // ppvObj is cleared before anything else, so it is null on every failure after this check.
        if (ppvObj == nullptr)
            return DPERR_INVALIDPARAMS;
        *ppvObj = nullptr;
        HRESULT hr;
        if (FailNext(DpCall::QueryInterface, &hr))
            return hr;
        // Both interface IDs are served by this same object; the added reference belongs to the
        // caller.
        if (!IsEqualGUID(riid, IID_IDirectPlay) && !IsEqualGUID(riid, IID_IDirectPlay3A))
            return DPERR_NOINTERFACE;
        AddRef();
        *ppvObj = static_cast<IDirectPlay3A*>(this);
        return DP_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // refs_ starts at 1 for the creator. The last Release deletes the object, and the
        // destructor leaves any open session.
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT InitializeConnection(LPVOID lpConnection, DWORD dwFlags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        // A provider may be chosen only once: either here or already in DirectPlayCreate.
        if (provider_ != DpProvider::None)
            return DPERR_ALREADYINITIALIZED;
        if (lpConnection == nullptr || dwFlags != 0)
            return DPERR_INVALIDPARAMS;
        // lpConnection is read as a provider GUID and matched against the same list
        // DirectPlayEnumerateA reports.
        const GUID& guid = *static_cast<const GUID*>(lpConnection);
        for (const Provider& p : Providers())
            if (IsEqualGUID(p.guid, guid))
            {
                provider_ = p.kind;
                return DP_OK;
            }
        return DPERR_UNAVAILABLE;
    }

    HRESULT GetCaps(DPCAPS* caps, DWORD) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        HRESULT hr;
        if (FailNext(DpCall::GetCaps, &hr))
            return hr;
        if (provider_ == DpProvider::None)
            return DPERR_UNINITIALIZED;
        if (caps == nullptr || caps->dwSize != sizeof(DPCAPS))
            return DPERR_INVALIDPARAMS;
        // The object counts as host only while it has created a session; with no session open,
        // ISHOST is not set.
        FillCaps(caps, role_ == Role::Host);
        return DP_OK;
    }

    HRESULT EnumSessions(LPDPSESSIONDESC2 lpsd, DWORD dwTimeout, LPDPENUMSESSIONSCALLBACK2 callback,
                         LPVOID context, DWORD dwFlags) override
    {
        // The object is locked only to read and record what it knows: the look-out and the
        // callback run unlocked, so that the service thread goes on and the callback may call
        // this object.
        DpProvider provider;
        // Copied out under the lock so that the loop below never touches the object's fields
        // unlocked.
        DWORD defaultTimeout;
        {
            std::lock_guard<std::recursive_mutex> lock(m_);
            HRESULT hr;
            if (FailNext(DpCall::EnumSessions, &hr))
                return hr;
            if (provider_ == DpProvider::None)
                return DPERR_UNINITIALIZED;
            if (!DescSizeOk(lpsd) || callback == nullptr)
                return DPERR_INVALIDPARAMS;
            if (dwFlags & ~(DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ALL))
                return DPERR_INVALIDFLAGS;
            provider = provider_;
            defaultTimeout = DefaultTimeout();
            // Only sessions heard by this latest enumeration stay known, so Join can reach only
            // those.
            found_.clear();
        }
        // Without DPENUMSESSIONS_ALL, full sessions and those closed to new players are skipped.
        bool availableOnly = !(dwFlags & DPENUMSESSIONS_ALL);
        DWORD timeout = dwTimeout != 0 ? dwTimeout : defaultTimeout;
        for (;;)
        {
            std::vector<DpFoundSession> answers;
            // A failing query ends the enumeration with its HRESULT, even after earlier rounds
            // have called back.
            HRESULT hr = DpQuerySessions(provider, lpsd->guidApplication, static_cast<int>(timeout),
                                         answers);
            if (hr != DP_OK)
                return hr;
            std::vector<FoundSession> round;
            for (const DpFoundSession& answer : answers)
            {
                FoundSession f;
                f.address = answer.address;
                dpwire::Reader r(answer.record.data(), answer.record.size());
                if (!ReadSessionRecord(r, &f.session, &f.current))
                    continue;
                if (availableOnly && !Available(f.session, f.current))
                    continue;
                // A host that answered more than once in one round is reported once: the first
                // answer is kept.
                bool seen =
                    std::any_of(round.begin(), round.end(),
                                [&](const FoundSession& o)
                                { return IsEqualGUID(o.session.instance, f.session.instance); });
                if (!seen)
                    round.push_back(f);
            }
            {
                // Later answers from a known instance replace its address and record, so Join uses
                // the freshest one.
                std::lock_guard<std::recursive_mutex> lock(m_);
                for (const FoundSession& f : round)
                    Remember(f);
            }
            for (const FoundSession& f : round)
            {
                DPSESSIONDESC2 d = DescOf(f.session, f.current);
                // A copy that lives through the callback, so lpszSessionNameA points at memory the
                // callback may read.
                std::string name = f.session.name;
                d.lpszSessionNameA = name.data();
                // A callback that returns false ends the enumeration with DP_OK.
                if (!callback(&d, &timeout, 0, context))
                    return DP_OK;
            }
            // After each round the callback is told the time ran out. It may change timeout for
            // the next round, or return false to stop.
            if (!callback(nullptr, &timeout, DPESC_TIMEDOUT, context))
                return DP_OK;
            // A callback that sets timeout to 0 gets the provider's default, not a query that
            // waits no time.
            if (timeout == 0)
                timeout = defaultTimeout;
        }
    }

    HRESULT Open(LPDPSESSIONDESC2 lpsd, DWORD dwFlags) override
    {
        // serviceMutex_ is taken before m_, in the same order as Leave, so an Open cannot start
        // the service thread while a Leave is stopping it.
        std::lock_guard<std::mutex> service(serviceMutex_);
        std::lock_guard<std::recursive_mutex> lock(m_);
        HRESULT hr;
        if (FailNext(DpCall::Open, &hr))
            return hr;
        if (provider_ == DpProvider::None)
            return DPERR_UNINITIALIZED;
        if (role_ != Role::None)
            return DPERR_ALREADYINITIALIZED;
        if (!DescSizeOk(lpsd))
            return DPERR_INVALIDPARAMS;
        // Create and Join run before the service thread exists, so Join's AwaitReply does its own
        // pumping.
        if (dwFlags == DPOPEN_CREATE)
            hr = Create(*lpsd);
        else if (dwFlags == DPOPEN_JOIN)
            hr = Join(*lpsd);
        else
            return DPERR_INVALIDFLAGS;
        if (hr == DP_OK)
            StartService();
        return hr;
    }

    // Close takes no lock itself; Leave takes serviceMutex_ and m_ in turn.
    HRESULT Close() override
    {
        HRESULT hr;
        if (FailNext(DpCall::Close, &hr))
            return hr;
        Leave();
        return DP_OK;
    }

    HRESULT GetSessionDesc(LPVOID lpData, LPDWORD lpdwDataSize) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        HRESULT hr;
        if (FailNext(DpCall::GetSessionDesc, &hr))
            return hr;
        Pump();
        if (lpdwDataSize == nullptr)
            return DPERR_INVALIDPARAMS;
        if (role_ == Role::None || lost_)
            return DPERR_NOCONNECTION;
        // The description is followed at once by the name and its terminator. For the name "abc",
        // need is sizeof(DPSESSIONDESC2) + 4.
        DWORD need = static_cast<DWORD>(sizeof(DPSESSIONDESC2) + session_.name.size() + 1);
        // A null or short buffer gets the needed size back and no data, so a caller can ask once
        // for the size and then again with the buffer.
        if (lpData == nullptr || *lpdwDataSize < need)
        {
            *lpdwDataSize = need;
            return DPERR_BUFFERTOOSMALL;
        }
        *lpdwDataSize = need;
        DPSESSIONDESC2 d = DescOf(session_, CountPlayers());
        char* name = static_cast<char*>(lpData) + sizeof(DPSESSIONDESC2);
        std::memcpy(name, session_.name.c_str(), session_.name.size() + 1);
        // The name pointer points into the caller's own buffer, just past the description, so the
        // result needs no other storage.
        d.lpszSessionNameA = name;
        std::memcpy(lpData, &d, sizeof d);
        return DP_OK;
    }

    HRESULT SetSessionDesc(LPDPSESSIONDESC2 lpsd, DWORD dwFlags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        HRESULT hr;
        if (FailNext(DpCall::SetSessionDesc, &hr))
            return hr;
        Pump();
        if (!DescSizeOk(lpsd) || dwFlags != 0)
            return DPERR_INVALIDPARAMS;
        // Only the host may change the session. The new record goes to every joined machine and to
        // the link's published answer, so both joiners and later enumerations see it.
        if (role_ == Role::None || lost_)
            return DPERR_NOSESSIONS;
        if (role_ != Role::Host)
            return DPERR_ACCESSDENIED;
        // The instance and application GUIDs are not taken from lpsd: a session keeps its
        // identity.
        session_.flags = lpsd->dwFlags;
        session_.maxPlayers = lpsd->dwMaxPlayers;
        session_.name = Cut(lpsd->lpszSessionNameA);
        session_.reserved[0] = lpsd->dwReserved1;
        session_.reserved[1] = lpsd->dwReserved2;
        session_.user[0] = lpsd->dwUser1;
        session_.user[1] = lpsd->dwUser2;
        session_.user[2] = lpsd->dwUser3;
        session_.user[3] = lpsd->dwUser4;
        dpwire::Writer w(dpwire::kSessionDesc);
        PutRecord(w);
        SendToMachines(w.Frame(), 0);
        Publish();
        return DP_OK;
    }

    HRESULT CreatePlayer(LPDPID lpidPlayer, LPDPNAME lpPlayerName, HANDLE, LPVOID lpData,
                         DWORD dwDataSize, DWORD dwFlags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        HRESULT hr;
        if (FailNext(DpCall::CreatePlayer, &hr))
            return hr;
        Pump();
        // The name structure may have the native or the 32-bit size; a null name gives empty short
        // and long names.
        if (lpidPlayer == nullptr || (lpData == nullptr && dwDataSize != 0) || dwFlags != 0 ||
            (lpPlayerName != nullptr && lpPlayerName->dwSize != sizeof(DPNAME) &&
             lpPlayerName->dwSize != DPNAME_SIZE_32))
            return DPERR_INVALIDPARAMS;
        if (role_ == Role::None || lost_)
            return DPERR_NOCONNECTION;
        std::string shortName = Cut(lpPlayerName ? lpPlayerName->lpszShortNameA : nullptr);
        std::string longName = Cut(lpPlayerName ? lpPlayerName->lpszLongNameA : nullptr);
        if (role_ == Role::Host)
        {
            if (!RoomForPlayer())
                return DPERR_CANTADDPLAYER;
            // The host's own player: machine 0, on the host, local. The other machines hear of it
            // through AddPlayer; no system message is queued here for it.
            Player p{nextId_++, 0, true, true, shortName, longName};
            AddPlayer(p, /*notifyHere=*/false);
            *lpidPlayer = p.id;
            return DP_OK;
        }
        // Request numbers skip 0, which awaited_ uses to mean no request.
        uint32_t request = nextRequest_++;
        if (nextRequest_ == 0)
            nextRequest_ = 1;
        dpwire::Writer w(dpwire::kCreatePlayer);
        w.U32(request);
        w.Name(shortName);
        w.Name(longName);
        link_->Send(hostPeer_, w.Frame(), true);
        // Any stale answer under this number is cleared first, so only an answer to this send can
        // end the wait.
        replies_.erase(request);
        awaited_ = request;
        // m_ stays held while waiting; the recursive mutex lets AwaitReply's Pump and the frame
        // handlers lock it again. The player is added to players_ when the kPlayerCreated frame
        // arrives.
        bool answered = AwaitReply([&] { return replies_.count(request) != 0 || lost_; });
        awaited_ = 0;
        if (!answered || lost_)
        {
            replies_.erase(request);
            return DPERR_NOCONNECTION;
        }
        // The answer was stored by JoinerEvent only for this awaited request, and it is erased
        // once read.
        Reply reply = replies_[request];
        replies_.erase(request);
        if (reply.result != DP_OK)
            return reply.result;
        *lpidPlayer = reply.player.id;
        return DP_OK;
    }

    HRESULT DestroyPlayer(DPID idPlayer) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        HRESULT hr;
        if (FailNext(DpCall::DestroyPlayer, &hr))
            return hr;
        Pump();
        Player* p = Find(idPlayer);
        if (p == nullptr)
            return DPERR_INVALIDPLAYER;
        // A player made on another machine cannot be destroyed from here.
        if (!p->local)
            return DPERR_ACCESSDENIED;
        if (role_ == Role::Host)
            RemovePlayer(idPlayer, /*exceptMachine=*/UINT32_MAX, /*notifyHere=*/false);
        else
        {
            // A joiner tells its host only while the session is still held, and erases the player
            // at once without waiting for an answer.
            if (!lost_)
            {
                dpwire::Writer w(dpwire::kDestroyPlayer);
                w.U32(idPlayer);
                link_->Send(hostPeer_, w.Frame(), true);
            }
            Erase(idPlayer);
            DropMessagesFrom(idPlayer);
        }
        return DP_OK;
    }

    HRESULT EnumPlayers(LPGUID lpguidInstance, LPDPENUMPLAYERSCALLBACK2 callback, LPVOID context,
                        DWORD dwFlags) override
    {
        // The callback runs unlocked: it may call this object, and may close it.
        std::vector<Player> players;
        {
            std::lock_guard<std::recursive_mutex> lock(m_);
            HRESULT hr;
            if (FailNext(DpCall::EnumPlayers, &hr))
                return hr;
            Pump();
            if (callback == nullptr || dwFlags != 0)
                return DPERR_INVALIDPARAMS;
            // Only the current session's players can be listed; asking by instance GUID is
            // refused.
            if (lpguidInstance != nullptr)
                return DPERR_UNSUPPORTED;
            if (role_ == Role::None)
                return DPERR_NOSESSIONS;
            // A copy, so the callback sees a fixed list even if it creates or destroys players,
            // and the name buffers it gets stay valid through the loop.
            players = players_;
        }
        for (Player& p : players)
        {
            // The buffers belong to the copy, so the callback may read the names but never changes
            // the object's own list.
            DPNAME name{sizeof(DPNAME), 0, p.shortName.data(), p.longName.data()};
            if (!callback(p.id, DPPLAYERTYPE_PLAYER, &name, 0, context))
                break;
        }
        return DP_OK;
    }

    HRESULT GetPlayerCaps(DPID idPlayer, DPCAPS* caps, DWORD) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        HRESULT hr;
        if (FailNext(DpCall::GetPlayerCaps, &hr))
            return hr;
        Pump();
        if (caps == nullptr || caps->dwSize != sizeof(DPCAPS))
            return DPERR_INVALIDPARAMS;
        Player* p = Find(idPlayer);
        if (p == nullptr)
            return DPERR_INVALIDPLAYER;
        // Reports whether the player lives on the host, not whether this object is the host.
        FillCaps(caps, p->onHost);
        return DP_OK;
    }

    HRESULT Send(DPID idFrom, DPID idTo, DWORD dwFlags, LPVOID lpData, DWORD dwDataSize) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        HRESULT hr;
        if (FailNext(DpCall::Send, &hr))
            return hr;
        Pump();
        if (lpData == nullptr && dwDataSize != 0)
            return DPERR_INVALIDPARAMS;
        if (dwFlags & ~(DPSEND_GUARANTEED | DPSEND_HIGHPRIORITY))
            return DPERR_INVALIDFLAGS;
        if (dwDataSize > DP_MAX_MESSAGE_SIZE)
            return DPERR_SENDTOOBIG;
        Player* from = Find(idFrom);
        if (from == nullptr || !from->local)
            return DPERR_INVALIDPLAYER;
        // DPID_ALLPLAYERS leaves to null, and that means broadcast from here on.
        Player* to = idTo == DPID_ALLPLAYERS ? nullptr : Find(idTo);
        if (idTo != DPID_ALLPLAYERS && to == nullptr)
            return DPERR_INVALIDPLAYER;
        const uint8_t* bytes = static_cast<const uint8_t*>(lpData);
        std::vector<uint8_t> data(bytes, bytes + dwDataSize);
        bool reliable = (dwFlags & DPSEND_GUARANTEED) != 0;
        // Between this machine's own players a full queue drops the message, and that is all.
        Keep keep = reliable ? Keep::Guaranteed : Keep::Plain;
        // A message between two players of this machine never reaches the link.
        if (to != nullptr && to->local)
        {
            Queue(idFrom, idTo, std::move(data), keep);
            return DP_OK;
        }
        if (to == nullptr)
            QueueForLocals(idFrom, data, keep);
        std::vector<uint8_t> frame = DataFrame(idFrom, idTo, dwFlags, data);
        // The host sends a broadcast to every joined machine and a single message only to the
        // target's machine. A joiner sends everything to its host, which relays it.
        if (role_ == Role::Host)
        {
            if (to == nullptr)
                SendToMachines(frame, 0, reliable);
            else
                link_->Send(to->machine, frame, reliable);
        }
        else if (!lost_)
            link_->Send(hostPeer_, frame, reliable);
        return DP_OK;
    }

    HRESULT Receive(LPDPID lpidFrom, LPDPID lpidTo, DWORD dwFlags, LPVOID lpData,
                    LPDWORD lpdwDataSize) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        HRESULT hr;
        if (FailNext(DpCall::Receive, &hr))
            return hr;
        Pump();
        if (lpidFrom == nullptr || lpidTo == nullptr || lpdwDataSize == nullptr)
            return DPERR_INVALIDPARAMS;
        if (dwFlags & ~(DPRECEIVE_ALL | DPRECEIVE_TOPLAYER | DPRECEIVE_FROMPLAYER | DPRECEIVE_PEEK))
            return DPERR_INVALIDFLAGS;
        // With DPRECEIVE_ALL, or with neither TOPLAYER nor FROMPLAYER, any message matches.
        // Otherwise *lpidTo and *lpidFrom are read as the wanted ids.
        bool any =
            (dwFlags & DPRECEIVE_ALL) || !(dwFlags & (DPRECEIVE_TOPLAYER | DPRECEIVE_FROMPLAYER));
        auto match = [&](const Message& m)
        {
            if (any)
                return true;
            if ((dwFlags & DPRECEIVE_TOPLAYER) && m.to != *lpidTo)
                return false;
            if ((dwFlags & DPRECEIVE_FROMPLAYER) && m.from != *lpidFrom)
                return false;
            return true;
        };
        // Senders take turns: each one's oldest matching message, the senders in the order
        // they are due, so that no sender's backlog stands in front of another's.
        for (auto turn = turns_.begin(); turn != turns_.end(); ++turn)
        {
            Backlog& backlog = backlogs_[*turn];
            auto found = std::find_if(backlog.messages.begin(), backlog.messages.end(), match);
            if (found == backlog.messages.end())
                continue;
            DWORD size = static_cast<DWORD>(found->data.size());
            // A message too big for the buffer gives its size back and stays queued, so the caller
            // can retry with a larger buffer.
            if (lpData == nullptr || *lpdwDataSize < size)
            {
                *lpdwDataSize = size;
                return DPERR_BUFFERTOOSMALL;
            }
            *lpidFrom = found->from;
            *lpidTo = found->to;
            *lpdwDataSize = size;
            if (size != 0)
                std::memcpy(lpData, found->data.data(), size);
            // A peeked message is copied but stays queued and keeps its sender's turn.
            if (!(dwFlags & DPRECEIVE_PEEK))
                Dequeue(turn, found);
            return DP_OK;
        }
        return DPERR_NOMESSAGES;
    }

    // Lets tests queue a system message of any type, as the frame handlers would.
    void QueueSystemForTests(DWORD type)
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        SystemType(type);
    }

    QueueLoad QueuedForTests()
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        return total_;
    }

private:
    enum class Role
    {
        None,
        Host,
        Joiner,
    };
    struct Reply
    {
        HRESULT result;
        Player player;
    };
    // Marks a player whose machine this object does not know: every player a joiner reads from the
    // wire. It also serves as the except value that skips no machine.
    static constexpr uint32_t kNoMachine = UINT32_MAX;

    DWORD DefaultTimeout() const { return provider_ == DpProvider::Udp ? kUdpEnumTimeoutMs : 0; }

    void FillCaps(DPCAPS* caps, bool isHost) const
    {
        *caps = DPCAPS{};
        caps->dwSize = sizeof(DPCAPS);
        caps->dwFlags = DPCAPS_GUARANTEEDSUPPORTED | DPCAPS_GUARANTEEDOPTIMIZED |
                        DPCAPS_KEEPALIVEOPTIMIZED | (isHost ? DPCAPS_ISHOST : 0);
        caps->dwMaxBufferSize = DP_MAX_MESSAGE_SIZE;
        caps->dwMaxQueueSize = 0;
        caps->dwMaxPlayers = DP_MAX_PLAYERS;
        caps->dwHundredBaud = 0;
        caps->dwLatency = provider_ == DpProvider::Udp ? 50 : 0;
        caps->dwMaxLocalPlayers = DP_MAX_PLAYERS;
        // The bytes a data frame adds in front of the caller's message: the frame header plus the
        // fixed from, to, flags and size fields.
        caps->dwHeaderLength = dpwire::kHeaderSize + dpwire::kDataFixed;
        caps->dwTimeout = DefaultTimeout();
    }

    // maxPlayers 0, or one at or above DP_MAX_PLAYERS, gives DP_MAX_PLAYERS; maxPlayers 4 gives 4,
    // provided that is below DP_MAX_PLAYERS.
    static DWORD Limit(const Session& s)
    {
        return s.maxPlayers != 0 && s.maxPlayers < DP_MAX_PLAYERS ? s.maxPlayers : DP_MAX_PLAYERS;
    }
    // For joining a session: closed when joins or new players are disabled, or when current is
    // already at the limit.
    static bool Available(const Session& s, DWORD current)
    {
        return !(s.flags & (DPSESSION_JOINDISABLED | DPSESSION_NEWPLAYERSDISABLED)) &&
               current < Limit(s);
    }
    // For a new player in an open session: only DPSESSION_NEWPLAYERSDISABLED and the count matter,
    // so machines already joined may still add players while joins are disabled.
    bool RoomForPlayer() const
    {
        return !(session_.flags & DPSESSION_NEWPLAYERSDISABLED) &&
               players_.size() < Limit(session_);
    }
    DWORD CountPlayers() const { return static_cast<DWORD>(players_.size()); }

    void Remember(const FoundSession& f)
    {
        for (FoundSession& known : found_)
            if (IsEqualGUID(known.session.instance, f.session.instance))
            {
                known = f;
                return;
            }
        found_.push_back(f);
    }

    // The host link is made first. If it fails, nothing in the object changes and Open returns
    // DPERR_UNAVAILABLE.
    HRESULT Create(const DPSESSIONDESC2& d)
    {
        std::unique_ptr<DpLink> link = DpCreateHostLink(provider_, DpUdpPort());
        if (link == nullptr)
            return DPERR_UNAVAILABLE;
        link_ = std::move(link);
        role_ = Role::Host;
        lost_ = false;
        session_ = Session{};
        session_.flags = d.dwFlags;
        // Each new session gets a fresh random instance GUID; joiners use it to find it, and
        // JoinerEvent checks it on every session record.
        session_.instance = NewInstanceGuid();
        session_.application = d.guidApplication;
        session_.maxPlayers = d.dwMaxPlayers;
        session_.name = Cut(d.lpszSessionNameA);
        session_.user[0] = d.dwUser1;
        session_.user[1] = d.dwUser2;
        session_.user[2] = d.dwUser3;
        session_.user[3] = d.dwUser4;
        // Ids restart for each new session.
        nextId_ = kFirstPlayerId;
        Publish();
        return DP_OK;
    }

    // Only a session remembered from the last EnumSessions can be joined, since its address comes
    // from there.
    HRESULT Join(const DPSESSIONDESC2& d)
    {
        auto known = std::find_if(found_.begin(), found_.end(),
                                  [&](const FoundSession& f)
                                  { return IsEqualGUID(f.session.instance, d.guidInstance); });
        if (known == found_.end())
            return DPERR_NOSESSIONS;
        HRESULT hr;
        std::unique_ptr<DpLink> link = DpConnectLink(provider_, known->address, kConnectMs, &hr);
        if (link == nullptr)
            return hr;
        link_ = std::move(link);
        role_ = Role::Joiner;
        lost_ = false;
        joinResult_ = 1; // pending
        // Over UDP the host is peer 1 on the joiner's link; over loopback it is the endpoint the
        // session was found at.
        hostPeer_ = provider_ == DpProvider::Udp ? 1 : known->address.endpoint;
        dpwire::Writer w(dpwire::kJoin);
        w.Guid(d.guidInstance);
        link_->Send(hostPeer_, w.Frame(), true);
        // The join ends in success only when an accept arrives. A refusal gives the host's code; a
        // time-out, or a dropped link with no answer, gives DPERR_NOCONNECTION. Either way the
        // link and any partial state are cleared.
        if (!AwaitReply([&] { return joinResult_ != 1 || lost_; }) || lost_ || joinResult_ != DP_OK)
        {
            hr = joinResult_ == 1 || joinResult_ == DP_OK ? DPERR_NOCONNECTION : joinResult_;
            link_->Shutdown();
            link_.reset();
            role_ = Role::None;
            players_.clear();
            ClearQueue();
            return hr;
        }
        return DP_OK;
    }

    // Pumps the link until done() or the time-out; false on the time-out.
    template <typename F> bool AwaitReply(F done)
    {
        // Uses the steady clock, not the test clock, so a frozen test clock cannot stop the wait
        // from timing out.
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReplyMs);
        for (;;)
        {
            Pump();
            if (done())
                return true;
            if (Clock::now() >= deadline || link_ == nullptr)
                return false;
            // Sleeps on the link for at most 5 ms, so a reply is seen soon after it arrives.
            link_->Wait(5);
        }
    }

    // ---- the service thread ----

    void StartService()
    {
        // Started only after a successful Create or Join. It pumps under m_ and waits on the link
        // without the lock, so callers get their turns between pumps.
        stop_ = false;
        thread_ = std::thread(
            [this]
            {
                while (!stop_)
                {
                    {
                        std::lock_guard<std::recursive_mutex> lock(m_);
                        Pump();
                    }
                    link_->Wait(10);
                }
            });
    }

    // Leaves the session (if any): a joiner's players go with it, a host's session ends for
    // all.
    void Leave()
    {
        // The thread is joined before m_ is taken: the thread locks m_ on every pass, so holding
        // m_ here could keep it from ever seeing stop_.
        std::lock_guard<std::mutex> service(serviceMutex_);
        if (thread_.joinable())
        {
            stop_ = true;
            thread_.join();
        }
        std::lock_guard<std::recursive_mutex> lock(m_);
        if (link_ != nullptr)
        {
            // Shutting the link down is what other machines see as a disconnect: the host's
            // joiners lose the session, and a joiner's host removes its players.
            link_->Shutdown();
            link_.reset();
        }
        role_ = Role::None;
        lost_ = false;
        players_.clear();
        ClearQueue();
        replies_.clear();
        // The next session's link numbers its machines afresh.
        machines_.clear();
        unjoined_.clear();
        session_ = Session{};
    }

    // ---- state ----

    Player* Find(DPID id)
    {
        for (Player& p : players_)
            if (p.id == id)
                return &p;
        return nullptr;
    }
    // Decides whether system messages go to each local player or to id 0.
    bool HasLocalPlayer() const
    {
        return std::any_of(players_.begin(), players_.end(),
                           [](const Player& p) { return p.local; });
    }

    // Queues a message unless the bounds say otherwise (see dplay.h); false when a guaranteed
    // message would pass a hard bound, or (on a host) a soft bound while its sender's backlog
    // grows too fast, so that its machine is to be let go.
    bool Queue(DPID from, DPID to, std::vector<uint8_t> data, Keep keep = Keep::Always)
    {
        size_t size = data.size();
        // A sender's backlog is made only for a message that is kept, so dropped ones leave
        // no entry behind.
        auto known = backlogs_.find(from);
        const QueueLoad none{};
        const QueueLoad& sender = known != backlogs_.end() ? known->second.load : none;
        // Worked out once, from the sender's load before this message, and used for both the Plain
        // drop and the host's too-fast check.
        const bool withinSoft = Fits(sender, size, DP_QUEUE_PLAYER_MESSAGES, DP_QUEUE_PLAYER_BYTES);
        if (keep == Keep::Plain &&
            (!withinSoft || !Fits(total_, size, DP_QUEUE_TOTAL_MESSAGES, DP_QUEUE_TOTAL_BYTES)))
            return true;
        // The hard bounds are twice the soft ones, for the sender and for the whole queue alike.
        if (keep == Keep::Guaranteed &&
            (!Fits(sender, size, 2 * DP_QUEUE_PLAYER_MESSAGES, 2 * DP_QUEUE_PLAYER_BYTES) ||
             !Fits(total_, size, 2 * DP_QUEUE_TOTAL_MESSAGES, 2 * DP_QUEUE_TOTAL_BYTES)))
        {
            letGoWhy_ = "the queue of messages not yet received is full";
            return false;
        }
        const Clock::time_point now = Now();
        // Only an existing backlog is drained; a new one starts at now with nothing to drain.
        if (known != backlogs_.end())
            known->second.growth.Drain(now);
        // Only a host lets a machine go for speed, and only for a guaranteed message already past
        // the soft bound whose sender has sent more than a second's worth beyond what has been
        // taken.
        if (keep == Keep::Guaranteed && !withinSoft && role_ == Role::Host &&
            known != backlogs_.end() && known->second.growth.TooFast())
        {
            letGoWhy_ = "a player sends far faster than its messages are taken";
            return false;
        }
        if (known == backlogs_.end())
        {
            // A new sender goes to the back of turns_, behind every sender already waiting.
            known = backlogs_.emplace(from, Backlog{}).first;
            known->second.growth.at = now;
            turns_.push_back(from);
        }
        Backlog& backlog = known->second;
        ++backlog.load.messages;
        backlog.load.bytes += size;
        backlog.growth.Add(1, static_cast<double>(size));
        ++total_.messages;
        total_.bytes += size;
        backlog.messages.push_back(Message{from, to, std::move(data)});
        return true;
    }
    // Takes a message out of its sender's backlog; the sender's next turn comes after every
    // other sender's.
    void Dequeue(std::deque<DPID>::iterator turn, std::deque<Message>::iterator at)
    {
        // The sender is read before turns_ loses it. The turn is erased and pushed back, or the
        // backlog is erased when empty, so turns_ and backlogs_ always hold the same senders.
        const DPID from = *turn;
        Backlog& backlog = backlogs_[from];
        const size_t size = at->data.size();
        --backlog.load.messages;
        backlog.load.bytes -= size;
        // Drained before subtracting, so the time since the last change counts at the fair rate
        // before the message's own share leaves.
        backlog.growth.Drain(Now());
        backlog.growth.Add(-1, -static_cast<double>(size));
        --total_.messages;
        total_.bytes -= size;
        backlog.messages.erase(at);
        turns_.erase(turn);
        if (backlog.messages.empty())
            backlogs_.erase(from);
        else
            turns_.push_back(from);
    }
    // A player gone from the session takes what it sent and was not yet taken with it.
    void DropMessagesFrom(DPID from)
    {
        auto known = backlogs_.find(from);
        if (known == backlogs_.end())
            return;
        // The sender's whole load leaves the totals at once, so total_ still equals the sum over
        // backlogs_.
        total_.messages -= known->second.load.messages;
        total_.bytes -= known->second.load.bytes;
        backlogs_.erase(known);
        turns_.erase(std::remove(turns_.begin(), turns_.end(), from), turns_.end());
    }
    void ClearQueue()
    {
        backlogs_.clear();
        turns_.clear();
        total_ = QueueLoad{};
    }
    // A copy for each local player but the sender; false as Queue.
    bool QueueForLocals(DPID from, const std::vector<uint8_t>& data, Keep keep)
    {
        // Every local player is tried even after one copy fails, and false is returned if any
        // guaranteed copy passed a bound.
        bool kept = true;
        for (const Player& p : players_)
            if (p.local && p.id != from)
                kept = Queue(from, p.id, data, keep) && kept;
        return kept;
    }
    // A machine sent guaranteed messages past the hard bound, or past the soft bound too fast:
    // it is let go, and its players' messages with them. A joiner whose host does so has lost
    // the session.
    void Overflowed(uint32_t machine, DPID from)
    {
        // letGoWhy_ holds the reason Queue gave when it returned false.
        std::fprintf(stderr, "dplay: %s (%zu messages, %zu bytes; player %08X): %s\n", letGoWhy_,
                     total_.messages, total_.bytes, static_cast<unsigned>(from),
                     role_ == Role::Host ? "the machine that sent them is let go"
                                         : "leaving the session");
        // A host drops that machine and removes its players, and every remaining machine and the
        // host's local players are told of each one.
        if (role_ == Role::Host)
        {
            link_->DropPeer(machine);
            unjoined_.erase(machine);
            MachineGone(machine);
        }
        else if (!lost_)
        {
            link_->DropPeer(machine);
            // Messages already queued from remote players go as well, leaving only what local
            // players sent each other.
            for (const Player& p : players_)
                if (!p.local)
                    DropMessagesFrom(p.id);
            SessionLost();
        }
    }
    // A system message for each local player, or one to 0 when there is none.
    void QueueSystem(const std::vector<uint8_t>& message)
    {
        // With no local player the message is queued to id 0, so a Receive with no to-filter still
        // sees it.
        if (!HasLocalPlayer())
        {
            Queue(DPID_SYSMSG, 0, message);
            return;
        }
        for (const Player& p : players_)
            if (p.local)
                Queue(DPID_SYSMSG, p.id, message);
    }
    void SystemCreated(const Player& p)
    {
        std::vector<uint8_t> m(dpsys::kCreatePlayerSize, 0);
        PutU32(&m[dpsys::kType], DPSYS_CREATEPLAYERORGROUP);
        PutU32(&m[dpsys::kPlayerType], DPPLAYERTYPE_PLAYER);
        PutU32(&m[dpsys::kPlayerId], p.id);
        // Callers add the player before this, so the count includes the new one.
        PutU32(&m[dpsys::kCurrentPlayers], CountPlayers());
        // The buffer is zeroed and names are cut to DP_NAME_FIELD - 1 characters, so the name
        // fields end in a zero byte.
        std::memcpy(&m[dpsys::kShortName], p.shortName.data(), p.shortName.size());
        std::memcpy(&m[dpsys::kLongName], p.longName.data(), p.longName.size());
        QueueSystem(m);
    }
    void SystemDestroyed(DPID id)
    {
        std::vector<uint8_t> m(dpsys::kDestroyPlayerSize, 0);
        PutU32(&m[dpsys::kType], DPSYS_DESTROYPLAYERORGROUP);
        PutU32(&m[dpsys::kPlayerType], DPPLAYERTYPE_PLAYER);
        PutU32(&m[dpsys::kPlayerId], id);
        QueueSystem(m);
    }
    void SystemType(DWORD type)
    {
        std::vector<uint8_t> m(4, 0);
        PutU32(m.data(), type);
        QueueSystem(m);
    }

    void PutRecord(dpwire::Writer& w) const
    {
        // The record carries the live player count, so an enumerating machine sees the session's
        // current fill.
        dpwire::PutDesc(w, DescOf(session_, CountPlayers()));
        w.Name(session_.name);
    }
    static void PutPlayer(dpwire::Writer& w, const Player& p)
    {
        w.U32(p.id);
        w.U32(p.onHost ? dpwire::kPlayerOnHost : 0);
        w.Name(p.shortName);
        w.Name(p.longName);
    }
    static bool ReadPlayer(dpwire::Reader& r, Player* p)
    {
        p->id = r.U32();
        p->onHost = (r.U32() & dpwire::kPlayerOnHost) != 0;
        p->shortName = r.Name();
        p->longName = r.Name();
        p->local = false;
        p->machine = kNoMachine;
        // A player may not take DPID_SYSMSG as its id, so no remote sender can pose as the system.
        return r.Ok() && p->id != DPID_SYSMSG;
    }
    // A data frame's body; false unless its size field counts exactly the bytes that follow.
    static bool ReadData(dpwire::Reader& r, Message* m, DWORD* flags)
    {
        m->from = r.U32();
        m->to = r.U32();
        *flags = r.U32();
        uint32_t size = r.U32();
        // With 20 bytes left after the four fields, a size of 20 is read and 19 or 21 refuses the
        // frame. Anything over DP_MAX_MESSAGE_SIZE is refused as well.
        if (!r.Ok() || size > DP_MAX_MESSAGE_SIZE || size != r.Left())
            return false;
        const uint8_t* bytes = r.Bytes(size);
        m->data.assign(bytes, bytes + size);
        return true;
    }
    static std::vector<uint8_t> DataFrame(DPID from, DPID to, DWORD flags,
                                          const std::vector<uint8_t>& data)
    {
        dpwire::Writer w(dpwire::kData);
        w.U32(from);
        w.U32(to);
        w.U32(flags);
        w.U32(static_cast<uint32_t>(data.size()));
        w.Bytes(data.data(), data.size());
        return w.Frame();
    }

    void Publish()
    {
        // Only a host with a link publishes; on a joiner, or with no session, this does nothing.
        if (role_ != Role::Host || link_ == nullptr)
            return;
        dpwire::Writer w(dpwire::kSessionDesc);
        PutRecord(w);
        std::vector<uint8_t> frame = w.Frame();
        // The record without the frame header is what the link hands to machines looking for
        // sessions.
        link_->Publish(std::vector<uint8_t>(frame.begin() + dpwire::kHeaderSize, frame.end()));
    }

    // Host: to every joined machine but one.
    void SendToMachines(const std::vector<uint8_t>& frame, uint32_t except, bool reliable = true)
    {
        for (uint32_t machine : machines_)
            if (machine != except)
                link_->Send(machine, frame, reliable);
    }

    // Host: a new player, announced to the other machines (and here when another machine
    // made it).
    void AddPlayer(const Player& p, bool notifyHere)
    {
        players_.push_back(p);
        dpwire::Writer w(dpwire::kPlayerAdded);
        PutPlayer(w, p);
        // The machine that made the player is skipped: it learns of the player from kPlayerCreated
        // instead. A host player has machine 0, so it skips no joined machine.
        SendToMachines(w.Frame(), p.machine);
        if (notifyHere)
            SystemCreated(p);
        // Republished so that enumerations see the new player count.
        Publish();
    }

    void Erase(DPID id)
    {
        players_.erase(std::remove_if(players_.begin(), players_.end(),
                                      [&](const Player& p) { return p.id == id; }),
                       players_.end());
    }

    // Host: a player gone, announced to the machines but one (and here when wanted).
    void RemovePlayer(DPID id, uint32_t exceptMachine, bool notifyHere)
    {
        Erase(id);
        // Whatever the gone player sent that has not yet been received is dropped with it.
        DropMessagesFrom(id);
        dpwire::Writer w(dpwire::kPlayerRemoved);
        w.U32(id);
        SendToMachines(w.Frame(), exceptMachine);
        if (notifyHere)
            SystemDestroyed(id);
        Publish();
    }

    // ---- frames ----

    void Pump()
    {
        if (link_ == nullptr)
            return;
        std::vector<DpLinkEvent> events;
        link_->Poll(events);
        for (DpLinkEvent& e : events)
        {
            if (role_ == Role::Host)
                HostEvent(e);
            else if (role_ == Role::Joiner)
                JoinerEvent(e);
        }
        // Checked on every pump, so a machine that never joins is let go within about one pump of
        // its window ending.
        if (role_ == Role::Host)
            DropIdleMachines();
    }

    void DropIdleMachines()
    {
        Clock::time_point now = Clock::now();
        for (auto at = unjoined_.begin(); at != unjoined_.end();)
        {
            // Connected at t = 0 with the window at 5000 ms: a pump at 4999 ms keeps it, and one
            // at 5000 ms drops it.
            if (now - at->second >= std::chrono::milliseconds(gJoinWindowMs.load()))
            {
                link_->DropPeer(at->first);
                at = unjoined_.erase(at);
            }
            else
                ++at;
        }
    }

    void HostEvent(const DpLinkEvent& e)
    {
        if (e.type == DpLinkEvent::Type::Connect)
        {
            // The connect time is recorded so DropIdleMachines can drop this machine if no join
            // arrives in time.
            unjoined_[e.peer] = Clock::now(); // a machine counts once it has joined
            return;
        }
        if (e.type == DpLinkEvent::Type::Disconnect)
        {
            // A machine that never joined has no players; MachineGone does nothing for it.
            unjoined_.erase(e.peer);
            MachineGone(e.peer);
            return;
        }
        dpwire::Kind kind;
        dpwire::Reader r;
        // A frame that fails to open is ignored.
        if (!dpwire::OpenFrame(e.data.data(), e.data.size(), &kind, &r))
            return;
        bool joined = std::find(machines_.begin(), machines_.end(), e.peer) != machines_.end();
        // A join is taken only once per machine and only at its exact size; a second join from a
        // joined machine falls through and is ignored.
        if (kind == dpwire::kJoin && !joined && r.Left() == dpwire::kJoinSize)
        {
            GUID instance = r.Guid();
            unjoined_.erase(e.peer);
            HRESULT refuse = DP_OK;
            if (!IsEqualGUID(instance, session_.instance))
                refuse = DPERR_NOSESSIONS;
            else if (!Available(session_, CountPlayers()))
                refuse = DPERR_NONEWPLAYERS;
            // The refusal is sent before the peer is dropped, so the joiner can report the reason.
            if (refuse != DP_OK)
            {
                dpwire::Writer w(dpwire::kJoinRefuse);
                w.U32(static_cast<uint32_t>(refuse));
                link_->Send(e.peer, w.Frame(), true);
                link_->DropPeer(e.peer);
                return;
            }
            machines_.push_back(e.peer);
            // A machine counts as joined from here: it gets every later broadcast and its frames
            // are handled below.
            link_->Admit(e.peer);
            dpwire::Writer w(dpwire::kJoinAccept);
            // The accept carries the record, the player count and every player, in the order
            // Accepted reads them.
            PutRecord(w);
            w.U32(CountPlayers());
            for (const Player& p : players_)
                PutPlayer(w, p);
            link_->Send(e.peer, w.Frame(), true);
            return;
        }
        // Any other frame from a machine that has not joined is ignored.
        if (!joined)
            return;
        if (kind == dpwire::kCreatePlayer && r.Left() == dpwire::kCreatePlayerSize)
        {
            uint32_t request = r.U32();
            // The braced list reads the short name before the long one. The player's machine is
            // the sender, and it is neither on the host nor local.
            Player p{0, e.peer, false, false, r.Name(), r.Name()};
            HRESULT result = DP_OK;
            if (!RoomForPlayer())
                result = DPERR_CANTADDPLAYER;
            else
                p.id = nextId_++;
            dpwire::Writer w(dpwire::kPlayerCreated);
            w.U32(request);
            w.U32(static_cast<uint32_t>(result));
            PutPlayer(w, p);
            // The requester gets its answer before the other machines hear of the player.
            link_->Send(e.peer, w.Frame(), true);
            if (result == DP_OK)
                AddPlayer(p, /*notifyHere=*/true);
        }
        else if (kind == dpwire::kDestroyPlayer && r.Left() == dpwire::kPlayerIdSize)
        {
            Player* p = Find(r.U32());
            // A machine may destroy only its own players.
            if (p != nullptr && p->machine == e.peer)
                RemovePlayer(p->id, e.peer, /*notifyHere=*/true);
        }
        else if (kind == dpwire::kData)
        {
            Message m;
            DWORD flags = 0;
            if (!ReadData(r, &m, &flags))
                return;
            Player* sender = Find(m.from);
            // The claimed sender must be one of the sending machine's own players, so no machine
            // can send in another's name.
            if (sender == nullptr || sender->machine != e.peer)
                return; // only a machine's own players speak for it
            bool reliable = (flags & DPSEND_GUARANTEED) != 0;
            Keep keep = reliable ? Keep::Guaranteed : Keep::Plain;
            if (m.to == DPID_ALLPLAYERS)
            {
                // If a guaranteed copy for a local player does not fit, the sending machine is let
                // go and the broadcast goes no further.
                if (!QueueForLocals(m.from, m.data, keep))
                {
                    Overflowed(e.peer, m.from);
                    return;
                }
                // Relayed to every other joined machine; the sender's machine already queued its
                // own local copies.
                SendToMachines(DataFrame(m.from, m.to, flags, m.data), e.peer, reliable);
                return;
            }
            Player* target = Find(m.to);
            // A message to an unknown player is dropped.
            if (target == nullptr)
                return;
            if (target->local)
            {
                if (!Queue(m.from, m.to, std::move(m.data), keep))
                    Overflowed(e.peer, m.from);
            }
            else if (target->machine != e.peer)
                link_->Send(target->machine, DataFrame(m.from, m.to, flags, m.data), reliable);
        }
    }

    // The machine's players are collected before any is removed, since RemovePlayer erases from
    // players_.
    void MachineGone(uint32_t machine)
    {
        auto at = std::find(machines_.begin(), machines_.end(), machine);
        if (at == machines_.end())
            return;
        machines_.erase(at);
        std::vector<DPID> gone;
        for (const Player& p : players_)
            if (p.machine == machine)
                gone.push_back(p.id);
        for (DPID id : gone)
            RemovePlayer(id, machine, /*notifyHere=*/true);
    }

    void JoinerEvent(const DpLinkEvent& e)
    {
        // After the session is lost, or from any peer but the host, events are ignored.
        if (lost_ || e.peer != hostPeer_)
            return;
        if (e.type == DpLinkEvent::Type::Disconnect)
        {
            // A disconnect after joining loses the session. Before that, only lost_ is set, and
            // Join turns it into its own error.
            if (joinResult_ == DP_OK)
                SessionLost();
            else
                lost_ = true; // refused or never answered: Join tells why
            return;
        }
        if (e.type != DpLinkEvent::Type::Receive)
            return;
        dpwire::Kind kind;
        dpwire::Reader r;
        if (!dpwire::OpenFrame(e.data.data(), e.data.size(), &kind, &r))
            return;
        // joinResult_ 1 means the join is pending. Until it is settled, only the host's refuse or
        // accept frames count.
        if (joinResult_ == 1)
        {
            if (kind == dpwire::kJoinRefuse && r.Left() == dpwire::kJoinRefuseSize)
            {
                HRESULT refused = static_cast<HRESULT>(r.U32());
                // A refusal code of DP_OK or 1 becomes DPERR_GENERIC, so a refusal can never read
                // as success or as still pending.
                joinResult_ = refused == DP_OK || refused == 1 ? DPERR_GENERIC : refused;
            }
            else if (kind == dpwire::kJoinAccept)
                Accepted(r);
            return;
        }
        if (kind == dpwire::kPlayerCreated && r.Left() == dpwire::kPlayerCreatedSize)
        {
            uint32_t request = r.U32();
            // Only the answer to the request being waited for counts, and only once.
            if (request != awaited_ || replies_.count(request) != 0)
                return;
            Reply reply{static_cast<HRESULT>(r.U32()), {}};
            // A failure code from the host stands even when the record is unreadable.
            if (!ReadPlayer(r, &reply.player) && reply.result == DP_OK)
                reply.result = DPERR_CANTCREATEPLAYER;
            if (reply.result == DP_OK)
            {
                // An id already in the list is refused rather than held twice.
                if (Find(reply.player.id) != nullptr)
                    reply.result = DPERR_CANTCREATEPLAYER;
                else
                {
                    // The host sent the player as remote; on this machine it is local.
                    reply.player.local = true;
                    players_.push_back(reply.player);
                }
            }
            replies_[request] = reply;
        }
        else if (kind == dpwire::kPlayerAdded && r.Left() == dpwire::kPlayerRecordSize)
        {
            Player p;
            // Skipped when the record is bad, the id is already known, or the list is at
            // DP_MAX_PLAYERS.
            if (ReadPlayer(r, &p) && Find(p.id) == nullptr && players_.size() < DP_MAX_PLAYERS)
            {
                players_.push_back(p);
                SystemCreated(p);
            }
        }
        else if (kind == dpwire::kPlayerRemoved && r.Left() == dpwire::kPlayerIdSize)
        {
            DPID id = r.U32();
            Player* p = Find(id);
            // The host cannot remove a player made here by this frame.
            if (p != nullptr && !p->local)
            {
                Erase(id);
                DropMessagesFrom(id);
                SystemDestroyed(id);
            }
        }
        else if (kind == dpwire::kSessionDesc && r.Left() == dpwire::kSessionRecordSize)
        {
            Session s;
            // A record for another instance is ignored.
            if (!ReadSessionRecord(r, &s, nullptr) || !IsEqualGUID(s.instance, session_.instance))
                return;
            session_ = s;
            std::vector<uint8_t> m(dpsys::kSetSessionDescSize, 0);
            PutU32(&m[dpsys::kType], DPSYS_SETSESSIONDESC);
            DPSESSIONDESC2 d = DescOf(session_, CountPlayers());
            // The system message carries the description in the 32-bit layout that
            // DpWriteSessionDesc writes.
            DpWriteSessionDesc(&d, &m[dpsys::kSessionDesc]);
            QueueSystem(m);
        }
        else if (kind == dpwire::kData)
        {
            Message m;
            DWORD flags = 0;
            if (!ReadData(r, &m, &flags))
                return;
            // Kept by the same rules as on the host, and a guaranteed message past its bound loses
            // the session.
            Keep keep = (flags & DPSEND_GUARANTEED) ? Keep::Guaranteed : Keep::Plain;
            bool kept = true;
            if (m.to == DPID_ALLPLAYERS)
                kept = QueueForLocals(m.from, m.data, keep);
            else
            {
                Player* target = Find(m.to);
                if (target != nullptr && target->local)
                    kept = Queue(m.from, m.to, std::move(m.data), keep);
            }
            if (!kept)
                Overflowed(hostPeer_, m.from);
        }
    }

    void Accepted(dpwire::Reader& r)
    {
        Session s;
        if (!ReadSessionRecord(r, &s, nullptr))
            return;
        uint32_t count = r.U32();
        // With count 3, exactly 3 player records must follow and nothing more, and count may not
        // pass DP_MAX_PLAYERS.
        if (!r.Ok() || count > DP_MAX_PLAYERS || r.Left() != count * dpwire::kPlayerRecordSize)
            return;
        std::vector<Player> players;
        for (uint32_t i = 0; i < count; ++i)
        {
            Player p;
            // Any bad record drops the whole accept and joinResult_ stays pending, so Join times
            // out with DPERR_NOCONNECTION.
            if (!ReadPlayer(r, &p))
                return;
            // A player listed twice is kept once.
            bool twice = std::any_of(players.begin(), players.end(),
                                     [&](const Player& o) { return o.id == p.id; });
            if (!twice)
                players.push_back(p);
        }
        // Nothing is set until the whole accept has been read, so a partial list never becomes the
        // session's.
        session_ = s;
        players_ = std::move(players);
        joinResult_ = DP_OK;
    }

    void SessionLost()
    {
        lost_ = true;
        // The local players are kept, so the caller can still list and destroy them; every remote
        // player is gone.
        players_.erase(std::remove_if(players_.begin(), players_.end(),
                                      [](const Player& p) { return !p.local; }),
                       players_.end());
        SystemType(DPSYS_SESSIONLOST);
    }

    // The creator's reference.
    std::atomic<ULONG> refs_{1};
    // Recursive, because public calls that hold it call Pump and handlers that call back into
    // members taking it again.
    std::recursive_mutex m_;
    std::mutex serviceMutex_; // orders opening and leaving with the service thread
    std::thread thread_;
    std::atomic<bool> stop_{false};

    DpProvider provider_;
    Role role_ = Role::None;
    bool lost_ = false;
    std::unique_ptr<DpLink> link_;
    Session session_;
    std::vector<Player> players_;
    std::map<DPID, Backlog> backlogs_; // per sender
    std::deque<DPID> turns_;           // the senders with messages waiting, the next due first
    QueueLoad total_;
    // The reason Overflowed prints, set by Queue just before it returns false.
    const char* letGoWhy_ = "";
    std::vector<FoundSession> found_;
    // Host.
    DPID nextId_ = kFirstPlayerId;
    // Link peer ids of the machines that have joined, in join order.
    std::vector<uint32_t> machines_;
    std::map<uint32_t, Clock::time_point> unjoined_; // connected, not yet joined: since when
    // Joiner.
    HRESULT joinResult_ = 1;
    uint32_t hostPeer_ = 0; // the link's id of the host
    uint32_t nextRequest_ = 1;
    uint32_t awaited_ = 0; // the request CreatePlayer waits for, 0 when none
    std::map<uint32_t, Reply> replies_;
};

} // namespace

DWORD DpReadU32(const void* pData, size_t uSize, size_t uOffset)
{
    // uOffset is checked against uSize before subtracting, so the difference cannot wrap. With
    // uSize 10 and uOffset 8, only 2 bytes are left and the result is 0.
    if (pData == nullptr || uOffset > uSize || uSize - uOffset < 4)
        return 0;
    dpwire::Reader r(static_cast<const uint8_t*>(pData) + uOffset, 4);
    return r.U32();
}

void DpWriteSessionDesc(const DPSESSIONDESC2* d, BYTE* out)
{
    // The buffer is zeroed first, so the name and password slots, which are never written, read as
    // 0.
    std::memset(out, 0, DPSESSIONDESC2_SIZE_32);
    // The size field records the 32-bit layout's size, whatever size the source structure had.
    PutU32(out + dpsys::kDescSize, DPSESSIONDESC2_SIZE_32);
    PutU32(out + dpsys::kDescFlags, d->dwFlags);
    PutGuid(out + dpsys::kDescInstance, d->guidInstance);
    PutGuid(out + dpsys::kDescApplication, d->guidApplication);
    PutU32(out + dpsys::kDescMaxPlayers, d->dwMaxPlayers);
    PutU32(out + dpsys::kDescCurrentPlayers, d->dwCurrentPlayers);
    PutU32(out + dpsys::kDescReserved1, d->dwReserved1);
    PutU32(out + dpsys::kDescReserved1 + 4, d->dwReserved2);
    PutU32(out + dpsys::kDescUser1, d->dwUser1);
    PutU32(out + dpsys::kDescUser1 + 4, d->dwUser2);
    PutU32(out + dpsys::kDescUser1 + 8, d->dwUser3);
    PutU32(out + dpsys::kDescUser1 + 12, d->dwUser4);
}

BOOL DpReadSessionDesc(const void* pData, size_t uSize, DPSESSIONDESC2* d)
{
    if (pData == nullptr || d == nullptr || uSize < DPSESSIONDESC2_SIZE_32)
        return FALSE;
    dpwire::Reader r(static_cast<const uint8_t*>(pData), DPSESSIONDESC2_SIZE_32);
    // The stored size and the name and password slots are read past and not used: the result
    // always gets the native size and keeps whatever name pointer *d already held.
    r.U32(); // its size
    DWORD flags = r.U32();
    GUID instance = r.Guid();
    GUID application = r.Guid();
    DWORD maxPlayers = r.U32();
    DWORD current = r.U32();
    r.U32(); // name and password slots
    r.U32();
    DWORD words[6];
    for (DWORD& w : words)
        w = r.U32();
    // Nothing in *d changes unless every field was read.
    if (!r.Ok())
        return FALSE;
    d->dwSize = sizeof(DPSESSIONDESC2);
    d->dwFlags = flags;
    d->guidInstance = instance;
    d->guidApplication = application;
    d->dwMaxPlayers = maxPlayers;
    d->dwCurrentPlayers = current;
    d->dwReserved1 = words[0];
    d->dwReserved2 = words[1];
    d->dwUser1 = words[2];
    d->dwUser2 = words[3];
    d->dwUser3 = words[4];
    d->dwUser4 = words[5];
    return TRUE;
}

HRESULT DirectPlayEnumerateA(LPDPENUMDPCALLBACKA lpEnumDPCallback, LPVOID lpContext)
{
    if (lpEnumDPCallback == nullptr)
        return DPERR_INVALIDPARAMS;
    for (Provider& p : Providers())
    {
        GUID guid = p.guid;
        std::string name = p.name;
        // The callback gets copies of the GUID and the name, so it cannot change the provider
        // list. A false return stops the listing.
        if (!lpEnumDPCallback(&guid, name.data(), 6, 0, lpContext))
            break;
    }
    return DP_OK;
}

HRESULT DirectPlayCreate(LPGUID lpGUIDSP, LPDIRECTPLAY* lplpDP, void* pUnk)
{
    if (lplpDP == nullptr)
        return DPERR_INVALIDPARAMS;
    *lplpDP = nullptr;
    HRESULT hr;
    // A test-armed failure returns before any object is made, with *lplpDP left null.
    if (FailNext(DpCall::Create, &hr))
        return hr;
    if (pUnk != nullptr)
        return DPERR_NOINTERFACE;
    DpProvider kind = DpProvider::None;
    // A null or GUID_NULL provider makes an object with no provider, which needs
    // InitializeConnection before most calls.
    if (lpGUIDSP != nullptr && !IsEqualGUID(*lpGUIDSP, GUID_NULL))
    {
        bool known = false;
        for (const Provider& p : Providers())
            if (IsEqualGUID(p.guid, *lpGUIDSP))
            {
                kind = p.kind;
                known = true;
            }
        if (!known)
            return DPERR_UNAVAILABLE;
    }
    *lplpDP = new DirectPlay(kind);
    return DP_OK;
}

void DpFailNextCallForTests(DpCall call, HRESULT hr)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    gFailNext[call] = hr;
}

void DpAddProviderForTests(const GUID& guid, const char* pszName)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    // Test providers all run over the loopback link, whatever their GUID.
    gTestProviders.push_back({guid, pszName != nullptr ? pszName : "", DpProvider::Loopback});
}

size_t DpQueuedBytesForTests(IDirectPlay3A* dp)
{
    // Gives 0 for an object of any other type.
    DirectPlay* object = dynamic_cast<DirectPlay*>(dp);
    return object != nullptr ? object->QueuedForTests().bytes : 0;
}

bool DpQueueSystemMessageForTests(IDirectPlay3A* dp, DWORD dwType)
{
    DirectPlay* object = dynamic_cast<DirectPlay*>(dp);
    if (object == nullptr)
        return false;
    object->QueueSystemForTests(dwType);
    return true;
}

void DpSetJoinWindowForTests(int ms)
{
    gJoinWindowMs = ms;
}

void DpSetClockForTests(int64_t ms)
{
    // Any value of 0 or more freezes the growth clock at that many milliseconds; -1 restores the
    // steady clock.
    gTestClockMs = ms;
}

// Puts every test hook back to normal: no armed failures, no extra providers, the default join
// window, the real clock, and the UDP library working.
void DpResetTestHooks(void)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    gFailNext.clear();
    gTestProviders.clear();
    gJoinWindowMs = kJoinWindowMs;
    gTestClockMs = -1;
    DpFailUdpLibraryForTests(false);
}
