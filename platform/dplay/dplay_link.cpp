// The links under the transport: ENet for the UDP provider, and queues between objects of this
// process for the loopback provider; and the session queries of both.

#include <enet/enet.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "platform/dplay/dplay_internal.h"
#include "platform/dplay/dplay_wire.h"

namespace
{
// ENet is loaded when the UDP provider is first used, not at start-up: the game's first frame does
// not wait for it, and without it the UDP provider is unavailable while the loopback one works.
#define DEZOR_ENET_FUNCTIONS(X)                                                                    \
    X(enet_address_set_host)                                                                       \
    X(enet_deinitialize)                                                                           \
    X(enet_host_connect)                                                                           \
    X(enet_host_create)                                                                            \
    X(enet_host_destroy)                                                                           \
    X(enet_host_flush)                                                                             \
    X(enet_host_service)                                                                           \
    X(enet_initialize)                                                                             \
    X(enet_packet_create)                                                                          \
    X(enet_packet_destroy)                                                                         \
    X(enet_peer_disconnect)                                                                        \
    X(enet_peer_disconnect_later)                                                                  \
    X(enet_peer_reset)                                                                             \
    X(enet_peer_send)                                                                              \
    X(enet_peer_throttle_configure)                                                                \
    X(enet_peer_timeout)                                                                           \
    X(enet_socket_bind)                                                                            \
    X(enet_socket_create)                                                                          \
    X(enet_socket_destroy)                                                                         \
    X(enet_socket_receive)                                                                         \
    X(enet_socket_send)                                                                            \
    X(enet_socket_set_option)                                                                      \
    X(enet_socket_wait)

// One pointer per function in the list above, each with the type of ENet's own declaration and the
// same name; all stay null until InitialiseEnet has found every one, and calls below go through
// gEnet rather than the linked symbols.
struct EnetLibrary
{
#define DEZOR_ENET_POINTER(name) decltype(&::name) name = nullptr;
    DEZOR_ENET_FUNCTIONS(DEZOR_ENET_POINTER)
#undef DEZOR_ENET_POINTER
};

constexpr const char* kEnetLibrary = "libenet.so.7";

// Copied in whole by InitialiseEnet only once every function was found, so it never holds a partly
// filled set.
EnetLibrary gEnet;
// Checked before the once-only load, so setting it makes UDP fail even after ENet was loaded
// successfully earlier in the run.
std::atomic<bool> gbEnetFailForTests{false};
// The player is told once a run that the library is missing.
std::atomic<bool> gbEnetSaidMissing{false};

// Used by DpUdpPort when DEZOR_DPLAY_PORT is unset, empty or not a port.
constexpr uint16_t kDefaultPort = 28650;
// A host's ENet slots: a full session's machines, and as many again for machines that are
// connecting or have yet to join, so that connections that never finish cannot fill it.
constexpr size_t kHostSlots = 4 * DP_MAX_PLAYERS;
// A connection request not completed within this time is let go (ENet alone keeps one for half
// a minute). A genuine one completes within a round trip.
constexpr int kHandshakeMs = 2000;
// Half-open connections: at most so many from one address and so many in all. A new request
// past either lets the oldest go, so that the newest (a genuine joiner's, answered within a
// round trip) finds room while a flood only churns its own. What is left is kept for
// connections that completed.
constexpr size_t kHalfOpenPerAddress = DP_MAX_PLAYERS;
constexpr size_t kHalfOpenTotal = kHostSlots - DP_MAX_PLAYERS - 8;
// Completed connections that have not joined yet, from one address; a joiner joins at once.
constexpr size_t kUnjoinedPerAddress = 4;
// A frame larger than this is refused by ENet before it is reassembled.
constexpr size_t kMaxPacket = dpwire::kMaxFrame;
// Leaving waits this long at most for the peers to acknowledge.
constexpr int kShutdownMs = 250;

using Clock = std::chrono::steady_clock;

// Prints at most once: exchange returns the previous value, so only the first caller since the
// flag was last cleared sees false, even across threads.
void SayEnetMissing(const char* pszWhat)
{
    if (!gbEnetSaidMissing.exchange(true))
        std::fprintf(stderr,
                     "dezor: no network play over UDP: %s was not found (the UDP provider needs "
                     "ENet, %s)\n",
                     pszWhat, kEnetLibrary);
}

// Opens the library, finds every function and initialises ENet, once; false when the library
// or a function of it is missing.
bool InitialiseEnet()
{
    // The test flag is read on every call, ahead of call_once, so clearing it lets a later call go
    // on to the real load.
    if (gbEnetFailForTests)
    {
        SayEnetMissing(kEnetLibrary);
        return false;
    }
    // call_once makes concurrent first callers wait for one load; a failed load is not retried,
    // and every later call answers the same ready value.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once,
                   []
                   {
                       // RTLD_NOW resolves all of the library's symbols at open, and RTLD_LOCAL
                       // keeps them out of the global namespace; functions are reached only
                       // through dlsym below.
                       void* handle = dlopen(kEnetLibrary, RTLD_NOW | RTLD_LOCAL);
                       if (handle == nullptr)
                       {
                           SayEnetMissing(kEnetLibrary);
                           return;
                       }
                       // Filled as a local so that gEnet stays all-null when any lookup fails;
                       // only the first missing name is kept for the message.
                       EnetLibrary enet;
                       const char* missing = nullptr;
#define DEZOR_ENET_FIND(name)                                                                      \
    enet.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                         \
    if (enet.name == nullptr && missing == nullptr)                                                \
        missing = #name;
                       DEZOR_ENET_FUNCTIONS(DEZOR_ENET_FIND)
#undef DEZOR_ENET_FIND
                       if (missing != nullptr)
                       {
                           // The handle is closed on this path, because none of the library's
                           // pointers are kept.
                           SayEnetMissing(missing);
                           dlclose(handle);
                           return;
                       }
                       gEnet = enet;
                       // enet_deinitialize is registered only when enet_initialize reports
                       // success.
                       if (gEnet.enet_initialize() == 0)
                           std::atexit(gEnet.enet_deinitialize);
                       ready = true;
                   });
    return ready;
}

// Whole milliseconds left until the deadline, rounded down and never negative: 1.9 ms away gives
// 1, a deadline already past gives 0, which callers take as the end of their wait.
int MsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One generator shared by all threads, seeded once from random_device; the mutex serialises access
// to it, since mt19937 is not safe to call concurrently.
uint32_t Nonce()
{
    static std::mutex m;
    static std::mt19937 gen{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    return static_cast<uint32_t>(gen());
}

// Builds the query: nonce, then the application GUID, then zero padding that brings the body to
// kQuerySize, the exact length AnswerQuery demands.
std::vector<uint8_t> QueryFrame(uint32_t nonce, const GUID& application)
{
    dpwire::Writer w(dpwire::kQuery);
    w.U32(nonce);
    w.Guid(application);
    uint8_t padding[dpwire::kQuerySize - dpwire::kQueryFields] = {};
    w.Bytes(padding, sizeof padding);
    return w.Frame();
}

// The reply to a query, or nothing when the query is not one for this session. A query shorter
// than the reply is refused: the reply goes to an address nobody checked.
std::vector<uint8_t> AnswerQuery(const uint8_t* p, size_t n, const std::vector<uint8_t>& record)
{
    // The reply is refused unless the published record has its full size and the frame opens as a
    // query whose body is exactly kQuerySize.
    dpwire::Kind kind;
    dpwire::Reader body;
    if (record.size() != dpwire::kSessionRecordSize || !dpwire::OpenFrame(p, n, &kind, &body) ||
        kind != dpwire::kQuery || body.Left() != dpwire::kQuerySize)
        return {};
    uint32_t nonce = body.U32();
    GUID application = body.Guid();
    dpwire::Reader desc(record.data(), record.size());
    // Skips to the application GUID inside the record, whose offset comes from the dpsys layout; a
    // query for GUID_NULL matches any application.
    desc.Take(dpsys::kDescApplication);
    GUID mine = desc.Guid();
    if (!IsEqualGUID(application, GUID_NULL) && !IsEqualGUID(application, mine))
        return {};
    dpwire::Writer w(dpwire::kQueryReply);
    w.U32(nonce);
    w.Bytes(record.data(), record.size());
    std::vector<uint8_t> reply = w.Frame();
    if (reply.size() > n)
        return {};
    return reply;
}

// ---- UDP over ENet ----

class EnetLink : public DpLink
{
public:
    // Takes ownership of the ENet host, which Shutdown destroys; isHost selects the host-only
    // paths (admitting peers, answering queries, bounding half-open connections).
    EnetLink(ENetHost* host, bool isHost) : host_(host), isHost_(isHost)
    {
        // Larger packets are refused by ENet before reassembly, which bounds the memory one peer
        // can make the host spend on a single frame.
        host_->maximumPacketSize = kMaxPacket;
        // ENet calls Intercept for each received datagram before parsing it; Intercept finds this
        // link through tServicing.
        host_->intercept = &EnetLink::Intercept;
        // One Slot per ENet peer, index for index, so that host_->peers[i] and slots_[i] describe
        // the same connection.
        slots_.resize(host_->peerCount);
    }
    // Shutdown returns at once when host_ is already null, so an earlier explicit Shutdown
    // followed by destruction does no harm.
    ~EnetLink() override { Shutdown(); }

    // Joiner: waits for the connection.
    bool Connect(const ENetAddress& address, int timeoutMs)
    {
        // One channel and no connect data; the connect request goes out while Service runs below.
        ENetPeer* peer = gEnet.enet_host_connect(host_, &address, 1, 0);
        if (peer == nullptr)
            return false;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            ENetEvent event;
            // Each pass waits only for the time still left, so the overall wait never runs past
            // timeoutMs.
            int got = Service(&event, static_cast<enet_uint32>(MsLeft(deadline)));
            if (got > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            {
                AddPeer(event.peer);
                return true;
            }
            // Packets that arrive before the CONNECT event are released, because nothing can claim
            // them yet.
            if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                gEnet.enet_packet_destroy(event.packet);
            // With a timeout of 0, one Service pass is made and, unless it yields CONNECT, MsLeft
            // is already 0 and the attempt ends.
            if (got < 0 || (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) ||
                MsLeft(deadline) == 0)
            {
                // Resetting drops the pending connection without a disconnect exchange, so no
                // half-made peer is left behind in the host.
                gEnet.enet_peer_reset(peer);
                return false;
            }
        }
    }

    // Frames to an unknown id, including one dropped or disconnected, are ignored without error,
    // as are all frames after Shutdown.
    void Send(uint32_t id, const std::vector<uint8_t>& frame, bool reliable) override
    {
        auto found = peers_.find(id);
        if (host_ == nullptr || found == peers_.end())
            return;
        ENetPacket* packet = gEnet.enet_packet_create(frame.data(), frame.size(),
                                                      reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        // enet_peer_send takes ownership only on success, so the packet is destroyed here when
        // queuing fails; a null packet is simply not sent.
        if (packet != nullptr && gEnet.enet_peer_send(found->second, 0, packet) != 0)
            gEnet.enet_packet_destroy(packet);
        // Flushing puts the packet on the wire now, without waiting for the next Service call from
        // Poll or Wait.
        gEnet.enet_host_flush(host_);
    }

    // Drains everything ENet has pending without blocking; each ENet event becomes at most one
    // DpLinkEvent, and LimitUnjoined may add Disconnects.
    void Poll(std::vector<DpLinkEvent>& events) override
    {
        if (host_ == nullptr)
            return;
        ENetEvent event;
        while (Service(&event, 0) > 0)
        {
            switch (event.type)
            {
                case ENET_EVENT_TYPE_CONNECT:
                    // A joiner already registered its only peer in Connect, so later CONNECT
                    // events are not reported on that side.
                    if (isHost_)
                    {
                        events.push_back({DpLinkEvent::Type::Connect, AddPeer(event.peer), {}});
                        // The new peer's Connect is pushed first, so if LimitUnjoined drops peers,
                        // each one's Disconnect follows its Connect.
                        LimitUnjoined(event.peer->address.host, events);
                    }
                    break;
                case ENET_EVENT_TYPE_RECEIVE:
                {
                    uint32_t id = IdOf(event.peer);
                    // Id 0 means a peer already let go (DropPeer cleared its data) or never added;
                    // data from it is discarded.
                    if (id != 0)
                        events.push_back(
                            {DpLinkEvent::Type::Receive, id,
                             std::vector<uint8_t>(event.packet->data,
                                                  event.packet->data + event.packet->dataLength)});
                    // The payload was copied into the event, so the packet is released in every
                    // case.
                    gEnet.enet_packet_destroy(event.packet);
                    break;
                }
                case ENET_EVENT_TYPE_DISCONNECT:
                {
                    uint32_t id = IdOf(event.peer);
                    if (id != 0)
                    {
                        peers_.erase(id);
                        admitted_.erase(id);
                        events.push_back({DpLinkEvent::Type::Disconnect, id, {}});
                    }
                    // Cleared so that any later event ENet raises for this peer slot maps to id 0
                    // and is ignored.
                    event.peer->data = nullptr;
                    break;
                }
                case ENET_EVENT_TYPE_NONE:
                    break;
            }
        }
        // Run after the drain so that requests which arrived in this call are timed from now on.
        if (isHost_)
            SweepHalfOpen(Clock::now());
    }

    // Only a peer still connected can be admitted; an id already dropped stays out of admitted_.
    void Admit(uint32_t id) override
    {
        if (peers_.count(id))
            admitted_.insert(id);
    }

    // Waits on the socket only and does not call Service, so nothing is consumed here; the next
    // Poll picks up whatever arrived.
    void Wait(int ms) override
    {
        if (host_ == nullptr)
            return;
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        gEnet.enet_socket_wait(host_->socket, &condition, static_cast<enet_uint32>(ms));
    }

    void DropPeer(uint32_t id) override
    {
        auto found = peers_.find(id);
        if (found == peers_.end())
            return;
        // Cleared before the disconnect so that ENet's later events for this slot map to id 0 and
        // raise no second Disconnect.
        found->second->data = nullptr;
        // A machine that never joined has nothing queued and no place to give back: its slot
        // is freed at once, so a burst of such connections cannot hold the host's slots while
        // their disconnections are acknowledged or time out.
        if (admitted_.count(id))
            gEnet.enet_peer_disconnect_later(found->second, 0);
        else
            gEnet.enet_peer_reset(found->second);
        // The id is forgotten at once, so Send to it does nothing from here on, whether or not the
        // disconnect completes.
        peers_.erase(found);
        admitted_.erase(id);
        gEnet.enet_host_flush(host_);
    }

    void Publish(const std::vector<uint8_t>& sessionRecord) override { record_ = sessionRecord; }

    // Asks every peer to disconnect, then services the host for at most kShutdownMs, so that
    // acknowledgements can arrive, before destroying it.
    void Shutdown() override
    {
        if (host_ == nullptr)
            return;
        // Each peer is asked to disconnect before any waiting, so all the acknowledgements can
        // come back during the same window.
        for (auto& [id, peer] : peers_)
            gEnet.enet_peer_disconnect(peer, 0);
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kShutdownMs);
        while (!peers_.empty() && MsLeft(deadline) > 0)
        {
            ENetEvent event;
            int got = Service(&event, static_cast<enet_uint32>(MsLeft(deadline)));
            if (got < 0)
                break;
            if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
                gEnet.enet_packet_destroy(event.packet);
            if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
                peers_.erase(IdOf(event.peer));
        }
        // Peers that did not answer in time are forgotten; destroying the host releases their
        // slots.
        peers_.clear();
        gEnet.enet_host_destroy(host_);
        host_ = nullptr;
    }

private:
    // Ids start at 1 and only grow, so 0 can mean no peer and a higher id always means a later
    // connection.
    uint32_t AddPeer(ENetPeer* peer)
    {
        uint32_t id = nextId_++;
        // The id is stored in the ENet peer's user data; IdOf reads it back from each event.
        peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
        // A peer silent for 5 s at most is gone.
        gEnet.enet_peer_timeout(peer, 0, 2000, 5000);
        // Plain messages are lost only when the network loses them: ENet's packet throttle,
        // which drops unreliable packets while round trips vary (as on any loaded machine), is
        // held at its full rate.
        gEnet.enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
        peers_[id] = peer;
        return id;
    }
    // Completed connections from one address that have not joined: past the bound the oldest
    // goes, and its owner is told as of any lost connection.
    void LimitUnjoined(enet_uint32 address, std::vector<DpLinkEvent>& events)
    {
        // peers_ is a map ordered by id, so this list runs from the oldest connection to the
        // newest.
        std::vector<uint32_t> waiting; // oldest first, as ids grow
        for (const auto& [id, peer] : peers_)
            if (peer->address.host == address && !admitted_.count(id))
                waiting.push_back(id);
        // Keeps the newest kUnjoinedPerAddress; with the bound at 4 and six waiting, indices 0 and
        // 1 are dropped.
        for (size_t i = 0; i + kUnjoinedPerAddress < waiting.size(); ++i)
        {
            DropPeer(waiting[i]);
            // The Disconnect is reported because the caller already got, or is getting in this
            // same Poll, a Connect for the dropped peer.
            events.push_back({DpLinkEvent::Type::Disconnect, waiting[i], {}});
        }
    }

    // Asked to connect and answered, but not acknowledged: a connection acknowledged and about
    // to be reported counts as completing, and is not let go.
    static bool HalfOpen(const ENetPeer& p)
    {
        // Only this state counts: a peer still connecting from this host's side, or one already
        // connected, is not half-open.
        return p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT;
    }

    // Notes when each half-open connection was first seen, and lets go those older than
    // kHandshakeMs.
    void SweepHalfOpen(Clock::time_point now)
    {
        // Both bounds are checked, so the loop stays inside slots_ even if peerCount differs from
        // the size taken at construction.
        for (size_t i = 0; i < host_->peerCount && i < slots_.size(); ++i)
        {
            ENetPeer& p = host_->peers[i];
            Slot& slot = slots_[i];
            // A slot that is free or has completed forgets its timing, so a new half-open
            // connection in it starts a fresh clock.
            if (!HalfOpen(p))
                slot.seen = false;
            else if (!slot.seen || slot.connectId != p.connectID)
                slot = Slot{true, p.connectID, now};
            else if (now - slot.since >= std::chrono::milliseconds(kHandshakeMs))
            {
                // Example: first seen half-open at t, still half-open with the same connectID at t
                // + kHandshakeMs or later, so it is reset and the slot is freed.
                gEnet.enet_peer_reset(&p);
                slot.seen = false;
            }
        }
    }

    // Before ENet takes a connection request: room for it, the oldest half-open going first.
    void MakeRoom(const ENetAddress& from)
    {
        // Sweeping first clears expired entries, so the counts below see only half-open
        // connections still within the handshake window.
        SweepHalfOpen(Clock::now());
        size_t fromThere = 0;
        size_t halfOpen = 0;
        size_t free = 0;
        ENetPeer* oldestThere = nullptr;
        ENetPeer* oldest = nullptr;
        // True when b is null, so the first candidate is always taken; otherwise the earlier
        // first-seen time wins.
        auto older = [&](ENetPeer* a, ENetPeer* b)
        { return b == nullptr || slots_[a - host_->peers].since < slots_[b - host_->peers].since; };
        for (size_t i = 0; i < host_->peerCount && i < slots_.size(); ++i)
        {
            ENetPeer* p = &host_->peers[i];
            // Free slots are counted so that, when none is left, one half-open connection is let
            // go even below both bounds.
            if (p->state == ENET_PEER_STATE_DISCONNECTED)
            {
                ++free;
                continue;
            }
            if (p->address.host == from.host && p->address.port == from.port)
                return; // a repeated request, which ENet answers itself
            // A half-open slot not yet seen by a sweep has no start time and is left out of the
            // counts.
            if (!HalfOpen(*p) || !slots_[i].seen)
                continue;
            ++halfOpen;
            if (older(p, oldest))
                oldest = p;
            if (p->address.host == from.host)
            {
                ++fromThere;
                if (older(p, oldestThere))
                    oldestThere = p;
            }
        }
        // The per-address bound is tested first, so a flood from one address evicts only its own
        // entries while others keep their half-open connections.
        ENetPeer* go = nullptr;
        if (fromThere >= kHalfOpenPerAddress)
            go = oldestThere;
        else if (halfOpen >= kHalfOpenTotal || free == 0)
            go = oldest;
        if (go != nullptr)
        {
            gEnet.enet_peer_reset(go);
            slots_[go - host_->peers].seen = false;
        }
    }

    // An ENet connection request: a datagram for no peer yet whose first command is CONNECT
    // (not compressed, and without a checksum, as this host uses neither).
    static bool IsConnectRequest(const uint8_t* p, size_t n)
    {
        if (n < 2)
            return false;
        // The first two bytes, big-endian, hold the flag bits, the session bits and the peer id.
        unsigned header = static_cast<unsigned>(p[0]) << 8 | p[1];
        if (header & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)
            return false;
        // When the sent-time flag is set, the two header bytes are followed by two more before the
        // first command.
        size_t size = (header & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
        // Only the peer id remains after masking the flags and the session bits; a request for a
        // new connection carries the largest id, since no peer was assigned yet.
        unsigned peer = header & ~static_cast<unsigned>(ENET_PROTOCOL_HEADER_FLAG_MASK |
                                                        ENET_PROTOCOL_HEADER_SESSION_MASK);
        return peer == ENET_PROTOCOL_MAXIMUM_PEER_ID && n > size &&
               (p[size] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
    }

    // Reads back the id AddPeer stored; 0 for a peer never added or already let go.
    static uint32_t IdOf(ENetPeer* peer)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
    }

    // Sets tServicing for the length of the call, so Intercept, which ENet gives only the
    // ENetHost, can find this link.
    int Service(ENetEvent* event, enet_uint32 timeout)
    {
        // The previous value is restored afterwards, so a Service reached from inside another
        // link's service keeps the outer link's value.
        EnetLink* previous = tServicing;
        tServicing = this;
        int got = gEnet.enet_host_service(host_, event, timeout);
        tServicing = previous;
        return got;
    }

    // Datagrams that are not ENet's: queries are answered here, other frames of ours dropped.
    static int Intercept(ENetHost* host, ENetEvent*)
    {
        // Returning 0 lets ENet handle the datagram as its own; returning 1 tells ENet the
        // datagram was taken and must not be parsed.
        EnetLink* self = tServicing;
        if (self == nullptr || self->host_ != host)
            return 0;
        // MakeRoom runs before ENet sees the request, so the request can take the slot it frees;
        // ENet still handles the request itself.
        if (self->isHost_ && IsConnectRequest(host->receivedData, host->receivedDataLength))
        {
            self->MakeRoom(host->receivedAddress);
            return 0;
        }
        // Anything shorter than the magic word cannot be one of our frames and is left to ENet.
        if (host->receivedDataLength < 4)
            return 0;
        dpwire::Reader magic(host->receivedData, host->receivedDataLength);
        // A frame with our magic is never passed to ENet, whether or not it is answered.
        if (magic.U32() != dpwire::kMagic)
            return 0;
        // A joiner answers no queries; it drops them without reply.
        if (self->isHost_)
        {
            std::vector<uint8_t> reply =
                AnswerQuery(host->receivedData, host->receivedDataLength, self->record_);
            if (!reply.empty())
            {
                ENetBuffer buffer;
                buffer.data = reply.data();
                buffer.dataLength = reply.size();
                // The reply goes straight out of the host's socket, to the address the query came
                // from, outside any ENet peer.
                gEnet.enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
            }
        }
        return 1;
    }

    // Per thread, so two links serviced on different threads do not see each other's value.
    static thread_local EnetLink* tServicing;

    ENetHost* host_;
    bool isHost_;
    // Never reused within a link, so an id from a dropped peer can never match a later connection.
    uint32_t nextId_ = 1;
    // Only peers whose connection completed; DropPeer, Disconnect events and Shutdown remove them.
    std::map<uint32_t, ENetPeer*> peers_;
    std::set<uint32_t> admitted_; // host: the peers that joined
    std::vector<uint8_t> record_;
    struct Slot
    {
        bool seen = false; // half-open, since
        enet_uint32 connectId = 0;
        Clock::time_point since;
    };
    // Indexed like host_->peers; used only on the host by SweepHalfOpen and MakeRoom.
    std::vector<Slot> slots_; // host: one per ENet peer
};

thread_local EnetLink* EnetLink::tServicing = nullptr;

// ---- Loopback: mailboxes inside this process ----

struct LoopbackWorld
{
    // Guards every mailbox and published record; all loopback links in the process share it.
    std::mutex m;
    // Signalled whenever a mailbox gains an event or is removed, waking every Wait in the process
    // to recheck its own mailbox.
    std::condition_variable cv;
    uint32_t nextEndpoint = 1;
    // Endpoint to pending events; a link's entry exists from construction until its Shutdown.
    std::map<uint32_t, std::deque<DpLinkEvent>> mailboxes;
    std::map<uint32_t, std::vector<uint8_t>> published; // host endpoint -> session record
};

LoopbackWorld& World()
{
    // Never deleted, so a link shut down late in process exit still finds the mutex and maps.
    static LoopbackWorld* world = new LoopbackWorld; // lives until the process ends
    return *world;
}

class LoopbackLink : public DpLink
{
public:
    explicit LoopbackLink(bool isHost) : isHost_(isHost)
    {
        LoopbackWorld& w = World();
        std::lock_guard<std::mutex> lock(w.m);
        // Endpoints start at 1 and are never reused within a run.
        self_ = w.nextEndpoint++;
        // Creates the empty mailbox, so Post and Connect can find this endpoint before anything is
        // sent to it.
        w.mailboxes[self_];
    }
    ~LoopbackLink() override { Shutdown(); }

    uint32_t Endpoint() const { return self_; }

    bool Connect(uint32_t hostEndpoint)
    {
        LoopbackWorld& w = World();
        std::lock_guard<std::mutex> lock(w.m);
        // Connecting fails unless the host is alive and has published a session record.
        auto host = w.mailboxes.find(hostEndpoint);
        if (host == w.mailboxes.end() || !w.published.count(hostEndpoint))
            return false;
        host->second.push_back({DpLinkEvent::Type::Connect, self_, {}});
        // The joiner takes the host as its peer at once; the host adds the joiner only when its
        // Poll sees the Connect event.
        peers_.insert(hostEndpoint);
        w.cv.notify_all();
        return true;
    }

    // The reliable flag has no effect here: every posted frame is delivered, in order.
    void Send(uint32_t peer, const std::vector<uint8_t>& frame, bool) override
    {
        if (!peers_.count(peer))
            return;
        Post(peer, {DpLinkEvent::Type::Receive, self_, frame});
    }

    // Moves out the pending events that may be kept: Connects only on a host, everything else only
    // from a current peer.
    void Poll(std::vector<DpLinkEvent>& events) override
    {
        LoopbackWorld& w = World();
        std::lock_guard<std::mutex> lock(w.m);
        auto box = w.mailboxes.find(self_);
        if (box == w.mailboxes.end())
            return;
        for (DpLinkEvent& e : box->second)
        {
            if (e.type == DpLinkEvent::Type::Connect)
            {
                // A joiner has no use for Connect events; a host adds the sender as a peer on
                // seeing one.
                if (!isHost_)
                    continue;
                peers_.insert(e.peer);
            }
            else if (!peers_.count(e.peer))
                continue;
            // The peer is forgotten here, so any later events from it are dropped by the check
            // above.
            if (e.type == DpLinkEvent::Type::Disconnect)
                peers_.erase(e.peer);
            events.push_back(std::move(e));
        }
        // Skipped events are discarded with the rest, not left for a later Poll.
        box->second.clear();
    }

    // Returns early once the mailbox holds events or no longer exists; otherwise after ms. Events
    // stay in place for Poll.
    void Wait(int ms) override
    {
        LoopbackWorld& w = World();
        std::unique_lock<std::mutex> lock(w.m);
        w.cv.wait_for(lock, std::chrono::milliseconds(ms),
                      [&]
                      {
                          auto box = w.mailboxes.find(self_);
                          return box == w.mailboxes.end() || !box->second.empty();
                      });
    }

    // Returns without posting when the peer was not ours, so no duplicate Disconnect reaches it.
    void DropPeer(uint32_t peer) override
    {
        if (!peers_.erase(peer))
            return;
        Post(peer, {DpLinkEvent::Type::Disconnect, self_, {}});
    }

    // Only a host's record is kept; joiners publishing have no effect, so they never show up in
    // queries.
    void Publish(const std::vector<uint8_t>& sessionRecord) override
    {
        LoopbackWorld& w = World();
        std::lock_guard<std::mutex> lock(w.m);
        if (isHost_)
            w.published[self_] = sessionRecord;
    }

    // Tells each peer this end is leaving, then removes the mailbox and any published record, so
    // queries and new Connects no longer find it.
    void Shutdown() override
    {
        LoopbackWorld& w = World();
        std::lock_guard<std::mutex> lock(w.m);
        // With the mailbox already gone, a second Shutdown, such as the destructor's after an
        // explicit one, does nothing.
        if (!w.mailboxes.count(self_))
            return;
        for (uint32_t peer : peers_)
        {
            auto box = w.mailboxes.find(peer);
            if (box != w.mailboxes.end())
                box->second.push_back({DpLinkEvent::Type::Disconnect, self_, {}});
        }
        peers_.clear();
        w.mailboxes.erase(self_);
        w.published.erase(self_);
        w.cv.notify_all();
    }

private:
    // Drops the event silently when the target has shut down.
    void Post(uint32_t peer, DpLinkEvent event)
    {
        LoopbackWorld& w = World();
        std::lock_guard<std::mutex> lock(w.m);
        auto box = w.mailboxes.find(peer);
        if (box == w.mailboxes.end())
            return;
        box->second.push_back(std::move(event));
        w.cv.notify_all();
    }

    bool isHost_;
    uint32_t self_ = 0;
    std::set<uint32_t> peers_;
};

bool Resolve(const std::string& text, uint16_t defaultPort, DpSessionAddress* out)
{
    std::string name = text;
    uint16_t port = defaultPort;
    // The last colon splits off the port.
    size_t colon = text.rfind(':');
    if (colon != std::string::npos)
    {
        name = text.substr(0, colon);
        char* end = nullptr;
        unsigned long value = std::strtoul(text.c_str() + colon + 1, &end, 10);
        if (end == text.c_str() + colon + 1 || *end != '\0' || value == 0 || value > 65535)
            return false;
        port = static_cast<uint16_t>(value);
    }
    ENetAddress address{};
    // The name, which may be an address or a host name, is resolved by ENet; the host comes back
    // in network byte order, as DpSessionAddress keeps it.
    if (name.empty() || gEnet.enet_address_set_host(&address, name.c_str()) != 0)
        return false;
    out->host = address.host;
    out->port = port;
    return true;
}

} // namespace

// Example: unset, empty, "abc", "0" or "70000" all give kDefaultPort; "2300" gives 2300.
uint16_t DpUdpPort(void)
{
    const char* text = std::getenv("DEZOR_DPLAY_PORT");
    if (text == nullptr || *text == '\0')
        return kDefaultPort;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value == 0 || value > 65535)
        return kDefaultPort;
    return static_cast<uint16_t>(value);
}

void DpFailUdpLibraryForTests(bool bFail)
{
    // Turning the failure on clears the said-once flag, so the missing-library message is printed
    // once again.
    if (bFail)
        gbEnetSaidMissing = false;
    gbEnetFailForTests = bFail;
}

std::vector<DpSessionAddress> DpUdpQueryAddresses(void)
{
    if (!InitialiseEnet())
        return {};
    const char* text = std::getenv("DEZOR_DPLAY_HOSTS");
    // Entries without a port take DpUdpPort's, so one setting serves both hosting and looking.
    std::string list = text != nullptr && *text != '\0' ? text : "127.0.0.1";
    std::vector<DpSessionAddress> addresses;
    uint16_t port = DpUdpPort();
    size_t at = 0;
    while (at < list.size())
    {
        // Commas, spaces and tabs all separate entries; runs of separators give empty pieces,
        // which are skipped, so "a,, b" yields two entries.
        size_t end = list.find_first_of(", \t", at);
        if (end == std::string::npos)
            end = list.size();
        DpSessionAddress address;
        // Entries that do not resolve are dropped without notice.
        if (end > at && Resolve(list.substr(at, end - at), port, &address))
            addresses.push_back(address);
        at = end + 1;
    }
    return addresses;
}

// Loopback needs no port and no library; UDP binds every local address at the given port.
std::unique_ptr<DpLink> DpCreateHostLink(DpProvider provider, uint16_t port)
{
    if (provider == DpProvider::Loopback)
        return std::make_unique<LoopbackLink>(true);
    if (!InitialiseEnet())
        return nullptr;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    // kHostSlots peers, one channel, and 0 for both bandwidths, which in ENet means no limit;
    // fails, returning null, when the port cannot be bound.
    ENetHost* host = gEnet.enet_host_create(&address, kHostSlots, 1, 0, 0);
    if (host == nullptr)
        return nullptr;
    return std::make_unique<EnetLink>(host, true);
}

// On every failure *pResult says why: DPERR_UNAVAILABLE when ENet cannot be loaded,
// DPERR_NOCONNECTION otherwise.
std::unique_ptr<DpLink> DpConnectLink(DpProvider provider, const DpSessionAddress& address,
                                      int timeoutMs, HRESULT* pResult)
{
    *pResult = DPERR_NOCONNECTION;
    // Loopback reaches the host by endpoint and ignores host and port.
    if (provider == DpProvider::Loopback)
    {
        auto link = std::make_unique<LoopbackLink>(false);
        if (!link->Connect(address.endpoint))
            return nullptr;
        *pResult = DP_OK;
        return link;
    }
    if (!InitialiseEnet())
    {
        *pResult = DPERR_UNAVAILABLE;
        return nullptr;
    }
    // A null address binds an ephemeral local port; one peer slot suffices for the single
    // connection to the host.
    ENetHost* host = gEnet.enet_host_create(nullptr, 1, 1, 0, 0);
    if (host == nullptr)
        return nullptr;
    auto link = std::make_unique<EnetLink>(host, false);
    ENetAddress to{};
    to.host = address.host;
    to.port = address.port;
    if (!link->Connect(to, timeoutMs))
        return nullptr;
    *pResult = DP_OK;
    return link;
}

HRESULT DpQuerySessions(DpProvider provider, const GUID& application, int timeoutMs,
                        std::vector<DpFoundSession>& found)
{
    // Loopback reads the published records directly under the world lock; the answers are at once
    // complete, so timeoutMs is not used.
    if (provider == DpProvider::Loopback)
    {
        // Nonce 0: the frame never leaves the process, and it is used only to put each record
        // through AnswerQuery's application filter.
        std::vector<uint8_t> frame = QueryFrame(0, application);
        LoopbackWorld& w = World();
        std::lock_guard<std::mutex> lock(w.m);
        for (const auto& [endpoint, record] : w.published)
        {
            if (record.size() != dpwire::kSessionRecordSize)
                continue;
            if (AnswerQuery(frame.data(), frame.size(), record).empty())
                continue;
            DpFoundSession session;
            session.address.endpoint = endpoint;
            session.record = record;
            found.push_back(std::move(session));
        }
        return DP_OK;
    }

    if (!InitialiseEnet())
        return DPERR_UNAVAILABLE;
    // With no usable addresses, nothing is sent and the loop simply waits out timeoutMs, returning
    // DP_OK with nothing found.
    std::vector<DpSessionAddress> targets = DpUdpQueryAddresses();
    ENetSocket socket = gEnet.enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (socket == ENET_SOCKET_NULL)
        return DPERR_GENERIC;
    // Non-blocking, so the drain loop below stops when enet_socket_receive has nothing left
    // instead of blocking.
    gEnet.enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
    // Broadcast lets DEZOR_DPLAY_HOSTS name a broadcast address and reach every host on that
    // network.
    gEnet.enet_socket_set_option(socket, ENET_SOCKOPT_BROADCAST, 1);
    ENetAddress any{};
    any.host = ENET_HOST_ANY;
    any.port = 0;
    if (gEnet.enet_socket_bind(socket, &any) != 0)
    {
        gEnet.enet_socket_destroy(socket);
        return DPERR_GENERIC;
    }
    uint32_t nonce = Nonce();
    std::vector<uint8_t> frame = QueryFrame(nonce, application);

    // The query goes out again every 250 ms, in case one is lost.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The first pass of the loop sends at once.
    Clock::time_point nextSend = Clock::now();
    for (;;)
    {
        if (Clock::now() >= nextSend)
        {
            for (const DpSessionAddress& target : targets)
            {
                ENetAddress to{};
                to.host = target.host;
                to.port = target.port;
                ENetBuffer buffer;
                buffer.data = frame.data();
                buffer.dataLength = frame.size();
                gEnet.enet_socket_send(socket, &to, &buffer, 1);
            }
            nextSend = Clock::now() + std::chrono::milliseconds(250);
        }
        int left = MsLeft(deadline);
        if (left == 0)
            break;
        int untilSend = MsLeft(nextSend);
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        // Sleeps until the next resend or the deadline, whichever comes first; a wait error ends
        // the query with what was found so far.
        if (gEnet.enet_socket_wait(socket, &condition,
                                   static_cast<enet_uint32>(untilSend < left ? untilSend : left)) !=
            0)
            break;
        // A timeout leaves the receive bit cleared; the loop goes round to resend or to finish.
        if (!(condition & ENET_SOCKET_WAIT_RECEIVE))
            continue;
        // Reads every datagram waiting before waiting again.
        for (;;)
        {
            // Room for one datagram of up to 1500 bytes.
            uint8_t bytes[1500];
            ENetBuffer buffer;
            buffer.data = bytes;
            buffer.dataLength = sizeof bytes;
            ENetAddress from{};
            int got = gEnet.enet_socket_receive(socket, &from, &buffer, 1);
            if (got <= 0)
                break;
            dpwire::Kind kind;
            dpwire::Reader body;
            // Only replies carrying this query's nonce are taken, so an answer to an earlier
            // query, or a datagram that is not a reply, is skipped.
            if (!dpwire::OpenFrame(bytes, static_cast<size_t>(got), &kind, &body) ||
                kind != dpwire::kQueryReply || body.Left() != dpwire::kQueryReplySize ||
                body.U32() != nonce)
                continue;
            DpFoundSession session;
            session.address.host = from.host;
            session.address.port = from.port;
            // The record is taken exactly kSessionRecordSize long, the length the reply's size
            // check above guarantees.
            const uint8_t* record = body.Bytes(dpwire::kSessionRecordSize);
            session.record.assign(record, record + dpwire::kSessionRecordSize);
            found.push_back(std::move(session));
        }
    }
    gEnet.enet_socket_destroy(socket);
    // DP_OK even when nothing answered; duplicates from one host are kept, and the caller chooses
    // among them.
    return DP_OK;
}
