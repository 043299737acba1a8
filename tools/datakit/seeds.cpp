#include "tools/datakit/seeds.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/datakit/avi_writer.h"
#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/car_state_writer.h"
#include "tools/datakit/config_writer.h"
#include "tools/datakit/damage_writer.h"
#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/grounds.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/language_writer.h"
#include "tools/datakit/moving_objects_writer.h"
#include "tools/datakit/palette_writer.h"
#include "tools/datakit/registry_writer.h"
#include "tools/datakit/replay_writer.h"
#include "tools/datakit/save_slot_writer.h"
#include "tools/datakit/school_writer.h"
#include "tools/datakit/stage_files_writer.h"
#include "tools/datakit/muddycar_writer.h"
#include "tools/datakit/sky_writer.h"
#include "tools/datakit/surfaces_stage_writer.h"
#include "tools/datakit/trackcam_writer.h"
#include "tools/datakit/wave_writer.h"

namespace datakit
{
namespace
{
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

class SeedDir
{
public:
    SeedDir(const fs::path& root, const char* target) : dir_(root / target)
    {
        fs::create_directories(dir_);
    }
    void Add(const std::string& name, const Bytes& bytes)
    {
        WriteFileAtomically(dir_ / name, bytes);
    }
    void Add(const std::string& name, const std::string& text)
    {
        Add(name, Bytes(text.begin(), text.end()));
    }

private:
    fs::path dir_;
};

Image Pattern(int width, int height, int bits)
{
    Image image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    const int colours = bits == 4 ? 16 : bits == 8 ? 256 : 0;
    for (int i = 0; i < colours; ++i)
        image.colours.push_back({static_cast<uint8_t>(i * 255 / (colours - 1)),
                                 static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int v = x * 3 + y * 5;
            if (bits == 24)
                image.pixels.insert(image.pixels.end(),
                                    {static_cast<uint8_t>(v), static_cast<uint8_t>(x * 16),
                                     static_cast<uint8_t>(y * 16)});
            else
                image.pixels.push_back(static_cast<uint8_t>(v % colours));
        }
    return image;
}

// A network frame: magic "DZDP", kind, version 1, body length, body.
Bytes Frame(uint16_t kind, const Bytes& body)
{
    Bytes out;
    AppendLittleEndian(out, 0x50445A44u, 4);
    AppendLittleEndian(out, kind, 2);
    AppendLittleEndian(out, 1, 2);
    AppendLittleEndian(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void AppendName(Bytes& out, const std::string& name)
{
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), 50 - name.size(), 0);
}

void AppendGuid(Bytes& out, uint32_t first)
{
    AppendLittleEndian(out, first, 4);
    out.insert(out.end(), 12, 0x5A);
}

// The 80-byte session description.
void AppendSessionDesc(Bytes& out, uint32_t maxPlayers, uint32_t current)
{
    AppendLittleEndian(out, 80, 4);
    AppendLittleEndian(out, 0, 4);
    AppendGuid(out, 0x1234);
    AppendGuid(out, 0x5678);
    AppendLittleEndian(out, maxPlayers, 4);
    AppendLittleEndian(out, current, 4);
    out.insert(out.end(), 32, 0); // name and password pointers, reserved and user words
}

void AppendPlayer(Bytes& out, uint32_t id, uint32_t flags)
{
    AppendLittleEndian(out, id, 4);
    AppendLittleEndian(out, flags, 4);
    AppendName(out, "Ana");
    AppendName(out, "Ana Ferreira");
}

void WriteImages(const fs::path& root)
{
    SeedDir d(root, "fuzz_image");
    d.Add("4bit.bmp", FormatBmp(Pattern(9, 5, 4)));
    d.Add("8bit.bmp", FormatBmp(Pattern(16, 8, 8)));
    d.Add("24bit.bmp", FormatBmp(Pattern(7, 3, 24)));
    // The longer information headers image editors write.
    d.Add("8bit-v4.bmp", FormatBmp(Pattern(10, 4, 8), 108));
    d.Add("24bit-v5.bmp", FormatBmp(Pattern(5, 6, 24), 124));
    d.Add("4bit.tim", FormatTim(Pattern(8, 4, 4)));
    d.Add("8bit.tim", FormatTim(Pattern(6, 5, 8)));

    SeedDir p(root, "fuzz_palette");
    p.Add("grey.pal", FormatPaletteFile(GreyPalette()));
    p.Add("spectrum.pal", FormatPaletteFile(SpectrumPalette()));

    SeedDir f(root, "fuzz_font");
    f.Add("plain.fon", FormatFont(FontStyle{}));
    FontStyle outlined;
    outlined.scale = 2;
    outlined.outline = true;
    f.Add("outlined.fon", FormatFont(outlined));
}

void WriteFiles(const fs::path& root)
{
    const std::string text = "stage data\r\nwith a second line\r\n";
    SeedDir d(root, "fuzz_file");
    d.Add("raw.dat", text);
    d.Add("dkpr.dat", DkprWrap(AsBytes(text)));
    d.Add("dkpr-gzip.dat", Gzip(DkprWrap(AsBytes(text))));

    // The patch program's resources are DKPR records in one gzip member each.
    SeedDir p(root, "fuzz_patch");
    p.Add("small.gz", Gzip(DkprWrap(AsBytes(text))));
    Bytes larger;
    for (int i = 0; i < 9000; ++i)
        larger.push_back(static_cast<uint8_t>(i * 7 / 5));
    p.Add("larger.gz", Gzip(DkprWrap(larger)));
    p.Add("empty.gz", Gzip(DkprWrap({})));
}

void WriteTexts(const fs::path& root)
{
    // Framed for the target: language count, strings a language (16-bit), then the images,
    // of equal lengths, one after the other.
    SeedDir d(root, "fuzz_text");
    const std::string english = FormatLanguageText({"Start race", "Options", "Quit^now"});
    const std::string french = FormatLanguageText({"Depart ...", "Choix..", "Fin^vite"});
    d.Add("one.txt", std::string("\x01\x03\x00", 3) + english);
    d.Add("two.txt", std::string("\x02\x03\x00", 3) + english + french);
    d.Add("short.txt", std::string("\x01\x05\x00", 3) + english);

    SeedDir c(root, "fuzz_cmd_line");
    c.Add("track", std::string("stages\\test.trk"));
    c.Add("words", std::string("  -window  -nosound demo.rpl x y z "));
}

void WriteRegistry(const fs::path& root)
{
    SeedDir d(root, "fuzz_reg");
    RegistryModel model;
    model.Set(kDrivesSection, "C", "/tmp/dezor/c");
    model.Set(kDrivesSection, "D", "/tmp/dezor/disc");
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorra\\Dezor\\1.00";
    model.Set(key, "HDPath", "C:\\Dezor");
    model.Set(key, "CDPath", "D:");
    model.Set(key, "Language", "2");
    d.Add("registry.ini", FormatRegistry(model));
    d.Add("comments.ini", std::string("; comment\n# other\n[ Drives ]\n  c = /x \nnot a value\n"));

    // The data kit reads a registry file too: the player's, which an install keeps.
    SeedDir kit(root, "fuzz_datakit_registry");
    kit.Add("registry.ini", FormatRegistry(model));
    kit.Add("comments.ini",
            std::string("; comment\n# other\n[ Drives ]\n  c = /x \nnot a value\n"));
}

void WriteSounds(const fs::path& root)
{
    SeedDir d(root, "fuzz_wave");
    d.Add("mono.wav", FormatWaveFile(Tone(440.0, 200, 22050, 8000), 22050));
    d.Add("stereo.wav", FormatWaveFile(Noise(300, 4000, 7), 11025, 2));

    SeedDir m(root, "fuzz_movie");
    AviMovie movie;
    movie.width = 8;
    movie.height = 6;
    movie.framesPerSecond = 10;
    const uint8_t red[3] = {255, 0, 0};
    const uint8_t blue[3] = {0, 0, 255};
    movie.frames = {TwoColourFrame(8, 6, 2, red, blue), TwoColourFrame(8, 6, 4, blue, red)};
    m.Add("silent.avi", FormatAviFile(movie));
    movie.sound = Tone(300.0, 4410, 22050, 6000);
    m.Add("sound.avi", FormatAviFile(movie));
}

void WriteController(const fs::path& root)
{
    // 18 records of 140 bytes: a type word, then key and button assignments.
    SeedDir d(root, "fuzz_input");
    Bytes image;
    for (int slot = 0; slot < 18; ++slot)
        for (int i = 0; i < 35; ++i)
            AppendLittleEndian(image, static_cast<uint32_t>(i == 0 ? slot % 3 : (slot + i) % 160),
                               4);
    d.Add("control.dat", image);
    d.Add("zero.dat", Bytes(18 * 140, 0));
}

void WriteNetwork(const fs::path& root)
{
    enum : uint16_t
    {
        kQuery = 1,
        kQueryReply,
        kJoin,
        kJoinAccept,
        kJoinRefuse,
        kCreatePlayer,
        kPlayerCreated,
        kPlayerAdded,
        kDestroyPlayer,
        kPlayerRemoved,
        kSessionDesc,
        kData,
    };
    Bytes query;
    AppendLittleEndian(query, 77, 4);
    AppendGuid(query, 0);
    Bytes join;
    AppendGuid(join, 0x1234);
    Bytes create;
    AppendLittleEndian(create, 1, 4);
    AppendName(create, "Ana");
    AppendName(create, "Ana Ferreira");
    Bytes id;
    AppendLittleEndian(id, 2, 4);
    Bytes data;
    AppendLittleEndian(data, 2, 4);
    AppendLittleEndian(data, 0, 4);
    AppendLittleEndian(data, 0, 4);
    AppendLittleEndian(data, 5, 4);
    data.insert(data.end(), {'h', 'e', 'l', 'l', 'o'});

    // Guaranteed data to everyone from the player of the given id.
    auto dataFrom = [&](uint32_t from, uint8_t tag)
    {
        Bytes d;
        AppendLittleEndian(d, from, 4);
        AppendLittleEndian(d, 0, 4);
        AppendLittleEndian(d, 1, 4);
        AppendLittleEndian(d, 3, 4);
        d.insert(d.end(), {tag, 1, 2});
        return Frame(kData, d);
    };
    auto concat = [](std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };

    SeedDir host(root, "fuzz_dplay_host");
    host.Add("query", Frame(kQuery, query));
    host.Add("join", Frame(kJoin, join));
    host.Add("create", Frame(kCreatePlayer, create));
    host.Add("destroy", Frame(kDestroyPlayer, id));
    host.Add("data", Frame(kData, data));
    // The joined machine's player (the host's own is the first) sends, then leaves with its
    // messages still waiting.
    Bytes second;
    AppendLittleEndian(second, 0x00010002, 4);
    host.Add("create-send-destroy", concat({Frame(kCreatePlayer, create), dataFrom(0x00010002, 'a'),
                                            dataFrom(0x00010002, 'b'), dataFrom(0x00010002, 'c'),
                                            Frame(kDestroyPlayer, second)}));

    Bytes session;
    AppendSessionDesc(session, 8, 2);
    AppendName(session, "Rally");
    Bytes accept = session;
    AppendLittleEndian(accept, 2, 4);
    AppendPlayer(accept, 1, 1);
    AppendPlayer(accept, 2, 0);
    Bytes created;
    AppendLittleEndian(created, 1, 4);
    AppendLittleEndian(created, 0, 4);
    AppendPlayer(created, 3, 0);
    Bytes added;
    AppendPlayer(added, 4, 1);
    Bytes refuse;
    AppendLittleEndian(refuse, 0x8877000Au, 4);
    SeedDir joiner(root, "fuzz_dplay_joiner");
    joiner.Add("accept", Frame(kJoinAccept, accept));
    joiner.Add("refuse", Frame(kJoinRefuse, refuse));
    joiner.Add("created", Frame(kPlayerCreated, created));
    joiner.Add("added", Frame(kPlayerAdded, added));
    joiner.Add("removed", Frame(kPlayerRemoved, id));
    joiner.Add("session", Frame(kSessionDesc, session));
    joiner.Add("data", Frame(kData, data));
    // Two players of other machines send in turn, then one of them leaves.
    Bytes added5;
    AppendPlayer(added5, 5, 0);
    Bytes four;
    AppendLittleEndian(four, 4, 4);
    joiner.Add("added-send-removed",
               concat({Frame(kPlayerAdded, added), Frame(kPlayerAdded, added5), dataFrom(4, 'a'),
                       dataFrom(4, 'b'), dataFrom(5, 'c'), Frame(kPlayerRemoved, four)}));

    SeedDir sys(root, "fuzz_sysmsg");
    Bytes setDesc;
    AppendLittleEndian(setDesc, 0x0104, 4);
    AppendSessionDesc(setDesc, 6, 3);
    sys.Add("setsessiondesc", setDesc);
    Bytes lost;
    AppendLittleEndian(lost, 0x0031, 4);
    sys.Add("sessionlost", lost);
}

// Network play's messages as the game's message catalogue lays them out, framed for the
// handlers' target: a set-up byte (bit 0 hosting, bits 1-3 half the stage's split points, bits
// 4-7 the car-state rate), then per message a selector (low bits: 0 from a player in slot
// selector >> 2, 1 from a stranger, 2 a session message, 3 a tick with no bytes), a 16-bit length
// and the bytes.
void WriteNetworkMessageSeeds(const fs::path& root)
{
    auto message = [](uint32_t type, size_t size, const std::vector<uint32_t>& words)
    {
        Bytes m;
        AppendLittleEndian(m, type, 4);
        for (uint32_t w : words)
            AppendLittleEndian(m, w, 4);
        m.resize(size, 0);
        return m;
    };
    auto framed = [](Bytes& out, uint8_t selector, const Bytes& m)
    {
        out.push_back(selector);
        AppendLittleEndian(out, static_cast<uint32_t>(m.size()), 2);
        out.insert(out.end(), m.begin(), m.end());
    };
    const uint8_t tick = 3;
    // A car state: position, displacement, two car words, two axis rows.
    std::vector<uint32_t> body = {0x000A0000, 0x00010000, 0xFFFC0000}; // at 10, 1, -4
    body.insert(body.end(), {0x00010000, 0, 0x8000});                  // by 1, 0, 0.5
    body.insert(body.end(), {0x12345678, 7});                          // the car's two words
    body.insert(body.end(), {0x10000, 0, 0, 0, 0x10000, 0});           // the axes
    std::vector<uint32_t> paused = {0};
    paused.insert(paused.end(), body.begin(), body.end());
    std::vector<uint32_t> full = body;
    full.insert(full.end(), {1234, 56});
    Bytes record(156, 0);
    const std::string player = "ANNE";
    std::copy(player.begin(), player.end(), record.begin());
    record[140] = 0x06;
    record[141] = 0x01;
    Bytes info;
    AppendLittleEndian(info, 1, 4);
    info.insert(info.end(), record.begin(), record.end());
    Bytes settings(1444, 0);
    settings[0] = 2;
    settings[336] = 0x01;
    settings[337] = 0x23;
    settings[1441] = 9;
    Bytes chat = message(6, 280, {});
    const std::string line = "ANNE: HELLO";
    std::copy(line.begin(), line.end(), chat.begin() + 4);

    const std::vector<std::pair<std::string, Bytes>> each = {
        {"player-info", info},
        {"settings", settings},
        {"players-known", message(4, 16, {})},
        {"leave-lobby", message(5, 16, {})},
        {"chat", chat},
        {"car-state", message(7, 60, body)},
        {"car-state-paused", message(8, 64, paused)},
        {"car-state-full", message(9, 68, full)},
        {"host-racing", message(10, 16, {})},
        {"host-waiting", message(11, 16, {})},
        {"ready", message(12, 16, {})},
        {"ready-ack", message(13, 16, {})},
        {"start", message(14, 16, {})},
        {"split-time", message(16, 12, {3, 4500})},
        {"finished", message(17, 20, {6000})},
        {"game-running", message(18, 16, {})},
        {"ask-state", message(19, 16, {})},
        {"in-lobby", message(20, 16, {})},
        {"stage-choice", message(21, 12, {3, 2})},
        {"leave-game", message(22, 16, {})},
    };
    SeedDir d(root, "fuzz_netmsg");
    for (const auto& [name, m] : each)
    {
        Bytes seed = {0x51 | 3 << 1};
        framed(seed, 0, m);
        seed.push_back(tick);
        d.Add(name, seed);
    }

    // A race: a stranger's record joins, states come and go, the host's handshake, split and
    // finishing times, a player leaves and this machine becomes the host.
    Bytes race = {0x91 | 2 << 1};
    framed(race, 1 | 6 << 2, info);
    for (int n = 0; n < 6; ++n)
    {
        framed(race, static_cast<uint8_t>(n % 4 << 2), message(9, 68, full));
        race.push_back(tick);
        race.push_back(tick);
    }
    framed(race, 1 << 2, message(8, 64, paused));
    race.push_back(tick | 4);
    for (int slot = 0; slot < 4; ++slot)
        framed(race, static_cast<uint8_t>(slot << 2), message(12, 16, {}));
    race.push_back(tick);
    framed(race, 2 << 2, message(16, 12, {8, 100}));
    framed(race, 0, message(17, 20, {6000}));
    Bytes destroyed;
    AppendLittleEndian(destroyed, 5, 4);
    AppendLittleEndian(destroyed, 0, 4);
    AppendLittleEndian(destroyed, 0x103, 4);
    framed(race, 2, destroyed);
    Bytes host;
    AppendLittleEndian(host, 0x101, 4);
    framed(race, 2, host);
    race.push_back(tick);
    d.Add("race", race);
}
} // namespace

// Framed for the target: the load kind's place in 0, 1, 2, 3, 4, 5, 6, 8, 9 with 0x80 for an
// 8-bit display, then the options with 0x80 for colour keys and 0x40 for the vertex-colour
// option, then the file.
Bytes C3dSeed(int kindIndex, bool eightBit, uint8_t options, const C3dScene& scene)
{
    Bytes out = {static_cast<uint8_t>(kindIndex | (eightBit ? 0x80 : 0)), options};
    const Bytes file = FormatC3d(scene);
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

void WriteScenes(const fs::path& root)
{
    SeedDir d(root, "fuzz_c3d");
    C3dGridOptions grid;
    grid.columns = 2;
    grid.rows = 2;
    grid.animatedSign = true;
    d.Add("track.bin", C3dSeed(0, false, 0x02, C3dBlockGrid(grid)));
    d.Add("night-track.bin", C3dSeed(1, true, 0x40, C3dBlockGrid({})));
    d.Add("scenery.bin", C3dSeed(2, false, 0x82, C3dScenery(2, 2)));
    d.Add("shadows.bin", C3dSeed(3, true, 0xC2, C3dScenery(1, 0)));
    d.Add("horizon.bin", C3dSeed(4, false, 0x00, C3dScenery(0, 3)));
    d.Add("car.bin", C3dSeed(5, false, 0x82, C3dCar()));
    d.Add("select-car.bin", C3dSeed(7, true, 0x98, C3dCar()));
    d.Add("medium-car-unlit.bin", C3dSeed(6, false, 0x11, C3dCar()));
    C3dScene head = C3dCar();
    head.textures[1].image = FormatTim(Pattern(8, 4, 8));
    d.Add("head-tim.bin", C3dSeed(8, false, 0x8A, head));
}

// Car states: a car at rest, one moving in third gear with an impulse, one asking for a
// rescue, and one whose gear lies past the table.
void WriteCarStates(const fs::path& root)
{
    SeedDir d(root, "fuzz_carstate");
    CarState rest;
    rest.position = {1.5, 0.4, 20.0};
    for (size_t i = 0; i < rest.contactPoints.size(); ++i)
        rest.contactPoints[i] = {1.5 + (i & 1 ? -2.0 : 2.0), i < 4 ? 0.0 : 1.4,
                                 20.0 + (i & 2 ? -1.0 : 1.0)};
    rest.carType = 5;
    rest.maxRevs = 8.35;
    rest.gearRatios = {0, 3.14, 2.22, 1.68, 1.37, 1.16, 1.0, -3.14};
    rest.revSweep = true;
    rest.revSweepPeriod = 23;
    d.Add("rest.bin", FormatCarState(rest));
    CarState moving = rest;
    moving.carNumber = 1;
    moving.velocity = {0.2, 0.0, 1.1};
    moving.forward = {0.6, 0.0, 0.8};
    moving.side = {0.8, 0.0, -0.6};
    moving.extForce = {0.0, 0.3, 0.0};
    moving.gear = 3;
    moving.engineRevs = 6.2;
    d.Add("moving.bin", FormatCarState(moving));
    CarState rescue = rest;
    rescue.needsRescue = true;
    rescue.eventTimer = -200;
    rescue.carNumber = 7;
    rescue.carType = 13;
    d.Add("rescue.bin", FormatCarState(rescue));
    CarState badGear = rest;
    badGear.gear = 9;
    d.Add("bad-gear.bin", FormatCarState(badGear));
}

// Damage records: the full-detail car undamaged, the same dented with smashed parts, soaked and
// pulling, the medium-detail car, and one with a role past the parts.
void WriteDamageRecords(const fs::path& root)
{
    SeedDir d(root, "fuzz_damage");
    DamageState whole;
    whole.parts = 12;
    whole.mainBody = 11;
    whole.roles = {7, 10, 1, 2, 6, 3, 1, 2, 4, 5, 1, 8, 9};
    const double thresholds[11] = {0.5, 0.2, 0.2, 0.5, 0.2, 0.2, 0.5, 0.5, 0.1, 0.1, 0.5};
    for (int p = 0; p < 11; ++p)
        whole.thresholds[p] = thresholds[p];
    d.Add("whole.bin", FormatDamageRecord(whole));
    DamageState dented = whole;
    dented.deformation[1] = 0.6;
    dented.deformation[7] = 1.0;
    dented.deformation[11] = 0.3;
    dented.smashed[1] = true;
    dented.values = {0.4, 0.9, 0.1, 0.5, 0.3, 0.475, 0.45, 0.6, 0.2, 0.9, 0.4, 0.5, 0.1};
    dented.water = 0.5;
    dented.drying = true;
    dented.pull = 40;
    dented.brokenLights = 2;
    d.Add("dented.bin", FormatDamageRecord(dented));
    DamageState medium = whole;
    medium.parts = 10;
    medium.mainBody = 9;
    medium.roles = {7, 8, 5, 6, 7, 1, 1, 1, 2, 1, 1, 1, 1};
    for (int p = 0; p < 11; ++p)
        medium.thresholds[p] = 0.2;
    d.Add("medium.bin", FormatDamageRecord(medium));
    DamageState badRole = whole;
    badRole.roles[4] = 30;
    d.Add("bad-role.bin", FormatDamageRecord(badRole));
}

// Scripted moving objects: one of every type with spins and the ground follower, records of
// type 0 among them; a single circle; and a record cut short.
void WriteMovingObjects(const fs::path& root)
{
    SeedDir d(root, "fuzz_moj");
    std::vector<MovingObject> all;
    for (uint32_t type = 0; type <= 5; ++type)
    {
        MovingObject o;
        o.type = type;
        o.angle = static_cast<int>(type * 700);
        o.distance = 4.0 + type;
        o.start = {10.0 * type, 1.0, -20.0};
        o.motionSeconds = static_cast<int>(type % 3) * 4;
        o.spinXSeconds = type == 5 ? 3 : 0;
        o.spinYSeconds = type == 4 ? -10 : 0;
        o.spinX2Seconds = type == 2 ? 6 : 0;
        o.followGround = type == 1;
        all.push_back(o);
    }
    d.Add("all-types.bin", FormatMovingObjects(all));
    d.Add("circle.bin", FormatMovingObjects({all[1]}));
    Bytes cut = FormatMovingObjects({all[3], all[4]});
    cut.resize(cut.size() - 5);
    d.Add("cut-short.bin", cut);
}

// Knocked-over objects' images: one at rest, one just hit with its impulses, a cone tumbling
// in the air, and one whose state lies past the six.
void WriteHitObjects(const fs::path& root)
{
    SeedDir d(root, "fuzz_hitobject");
    HitObjectState rest;
    rest.position = {4.0, 0.5, -12.0};
    rest.translation = rest.position;
    rest.kind = (7 << 5) | 3;
    rest.block = 2;
    rest.flags = 1;
    d.Add("rest.bin", FormatHitObject(rest));
    HitObjectState hit = rest;
    hit.impulse = {3.0, 0.4, -1.0};
    hit.spinImpulse = {0.2, 0.5, 0.0};
    hit.flags = 2 | (1 << 3);
    d.Add("hit.bin", FormatHitObject(hit));
    HitObjectState cone = rest;
    cone.kind = (9 << 5) | 13;
    cone.restFlags = 0x02;
    cone.velocity = {0.0, -2.0, 1.5};
    cone.spin = {3.0, 0.0, -1.0};
    cone.rows = {Vec3{0.6, 0.8, 0}, Vec3{-0.8, 0.6, 0}, Vec3{0, 0, 1}};
    cone.flags = 4 | (2 << 3) | 0x40 | 0x80;
    d.Add("cone-tumbling.bin", FormatHitObject(cone));
    HitObjectState bad = rest;
    bad.flags = 6 << 3;
    d.Add("bad-state.bin", FormatHitObject(bad));
}

// The small stage files: the demo's horizon record and animations, a record cut short, and an
// animation record without its terminator before a good one.
void WriteStageFiles(const fs::path& root)
{
    SeedDir d(root, "fuzz_stagefiles");
    const Bytes horizon = FormatHorizonRecord(DemoHorizonRecord());
    d.Add("horizon.ars", horizon);
    d.Add("horizon-short.ars", Bytes(horizon.begin(), horizon.end() - 1));
    d.Add("animations.anm", FormatAnimations({"SIGN", "WATER.BMP", "FLAG12345678"}));
    Bytes unterminated = FormatAnimations({"A", "SIGN"});
    std::fill(unterminated.begin(), unterminated.begin() + 13, 'A');
    unterminated.push_back('B');
    d.Add("unterminated.anm", unterminated);
}

// Surface files, for the effects' survey and the tyres' noise: Greece's surfaces stage's and the
// demo stage's, every byte value once (half of them beyond the table), a long run of one surface,
// and an empty file.
void WriteSurfaceSeeds(const fs::path& root)
{
    for (const char* target : {"fuzz_surfaces", "fuzz_surfnoise"})
    {
        SeedDir d(root, target);
        d.Add("surfaces.srf", SurfacesRoad().Surfaces());
        d.Add("demo.srf", DemoRoad().Surfaces());
        Bytes every(256);
        for (size_t i = 0; i < every.size(); ++i)
            every[i] = static_cast<uint8_t>(i);
        d.Add("every.srf", every);
        d.Add("mud.srf", Bytes(1000, 32));
        d.Add("empty.srf", Bytes{});
    }
}

// Car region files: each car type's as the data kit writes it, with its texture size and format
// byte in front; a count beyond the lines, long lines, huge and negative numbers, regions of no
// size, and an empty file. Car models: each car type's with its body texture and wheels, and the
// plain car under another type.
void WriteMuddyCarSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_muddycar_region");
    auto region = [](uint8_t uFormat, uint8_t uSize, const std::string& text)
    {
        Bytes out = {uFormat, uSize};
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    for (int t = 0; t < kMuddyCarTypes; ++t)
        d.Add("type" + std::to_string(t) + ".txt",
              region(static_cast<uint8_t>(t | (t % 2 ? 0x80 : 0) | (t % 3 ? 0x40 : 0)), 0xFF,
                     MuddyRegionText(t)));
    d.Add("small-texture.txt", region(0x80, 0x12, MuddyRegionText(0)));
    d.Add("count-beyond.txt", region(0x02, 0xFF, "999999\nREAR 0 0 256 256 x\nLHS 0 0 256 256\n"));
    d.Add("long-line.txt",
          region(0x83, 0x77, "2\nRHSBODY 1 2 3 4 " + std::string(300, 'y') + "\nFPAN 5 6 7 8\n"));
    d.Add("huge-numbers.txt",
          region(0xA9, 0xFF,
                 "4\nREAR -99999999999 99999999999 -5 -5 x\nLSIDE 255 255 9999 9999\n"
                 "RSIDE 0 0 0 0\nFLOORPAN 256 256 256 256\n"));
    d.Add("no-size.txt",
          region(0x05, 0x00, "4\nREAR 10 10 0 0\nLHS 10 10 0 0\nRHS 5 5 0 0\nFPAN 0 0 0 0\n"));
    d.Add("empty.txt", region(0x00, 0x00, ""));

    SeedDir m(root, "fuzz_muddycar_model");
    for (int t : {0, 5, 9, 12, 13})
    {
        Bytes out = {static_cast<uint8_t>(t | (t == 9 ? 0x80 : 0))};
        const Bytes file = FormatC3d(MuddyCarModel(t));
        out.insert(out.end(), file.begin(), file.end());
        m.Add("type" + std::to_string(t) + ".bin", out);
    }
    Bytes plain = {0x0E};
    const Bytes file = FormatC3d(C3dCar());
    plain.insert(plain.end(), file.begin(), file.end());
    m.Add("plain-car.bin", plain);
}

// Sun records: the demo stage's, one a byte short, one with bytes after it, a sun straight
// overhead and one on the horizon with a negative azimuth, one with a NaN azimuth and one with
// an elevation below the horizon's range.
void WriteSunSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_sun");
    const Bytes demo = FormatSunRecord(DemoSun());
    d.Add("demo.shp", demo);
    d.Add("short.shp", Bytes(demo.begin(), demo.end() - 1));
    Bytes longer = demo;
    longer.resize(64, 0xAB);
    d.Add("longer.shp", longer);
    SunRecord overhead;
    overhead.heightDegrees = 90.0;
    d.Add("overhead.shp", FormatSunRecord(overhead));
    SunRecord horizon;
    horizon.heightDegrees = 0.0;
    horizon.azimuthDegrees = -120.0;
    d.Add("horizon.shp", FormatSunRecord(horizon));
    Bytes nan = demo;
    for (int i = 28; i < 36; ++i)
        nan[i] = 0xFF;
    d.Add("nan.shp", nan);
    SunRecord below;
    below.heightDegrees = 200.0;
    d.Add("below.shp", FormatSunRecord(below));
}

// Cat's-eye chains: the demo stage's, one with a tail shorter than a record, and a short one
// far out across the world, facing every way, that the checkpoint tests run cars along. Beside
// them reference times: the demo stage's, one a byte short of its header, and one of zeros,
// split times that fall and the largest values, with bytes after the header.
void WriteCatsEyeSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_catseye");
    const Bytes demo = FormatCatsEyes(DemoCatsEyes());
    d.Add("demo.cat", demo);
    Bytes tail(demo.begin(), demo.begin() + 3 * kCatsEyeRecordSize + 11);
    d.Add("tail.cat", tail);
    std::vector<CatsEye> far;
    for (int i = 0; i < 4; ++i)
    {
        CatsEye e;
        e.x = i & 1 ? 32000.0 : -32000.0;
        e.z = i & 2 ? 30000.0 : -30000.0;
        e.y = 500.0 * i;
        e.dirX = i & 1 ? -1.0 : 0.0;
        e.dirZ = i & 1 ? 0.0 : 1.0;
        e.split = i == 2;
        e.noPlace = i == 1;
        e.order = static_cast<uint16_t>(i);
        far.push_back(e);
    }
    d.Add("far.cat", FormatCatsEyes(far));

    const Bytes times = FormatCatsEyeTimes(DemoCatsEyeTimes(1));
    d.Add("demo.cjp", times);
    d.Add("short.cjp", Bytes(times.begin(), times.end() - 1));
    CatsEyeTimes odd;
    odd.slow = 0xFFFFFFFFu;
    odd.splits = {0, 9000, 500, 0, 0xFFFFFFFFu, 1, 2, 3, 0};
    Bytes oddBytes = FormatCatsEyeTimes(odd);
    oddBytes.insert(oddBytes.end(), {1, 2, 3});
    d.Add("odd.cjp", oddBytes);
}

// The track cameras: the demo stage's, a tail, and cameras far out across the world of every
// kind and some that are none, kind-2 ones linking cat's eyes that are not there.
void WriteTrackCameraSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_trackcam");
    const Bytes demo = FormatTrackCameras(DemoTrackCameras());
    d.Add("demo.tsc", demo);
    d.Add("tail.tsc", Bytes(demo.begin(), demo.begin() + 3 * kTrackCameraRecordSize + 7));
    std::vector<TrackCamera> far;
    for (int i = 0; i < 8; ++i)
    {
        TrackCamera c;
        c.x = i & 1 ? 32000.0 : -32000.0;
        c.y = 100.0 * i - 400.0;
        c.z = i & 2 ? 30000.0 : 12.5 * i;
        c.kind = i % kTrackCameraKinds;
        c.link = i == 2 ? 32767 : -i;
        far.push_back(c);
    }
    Bytes bytes = FormatTrackCameras(far);
    bytes[kTrackCameraRecordSize * 7 + 12] = 0xC8; // a kind the game has no camera for
    d.Add("far.tsc", bytes);
}

// The start positions: the demo stage's two sets, one set, a second set cut short, and less
// than one set.
void WriteStartPositionSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_startpos");
    const Bytes demo = FormatStartPositions(DemoStartPositions());
    d.Add("demo.csp", demo);
    d.Add("one.csp", Bytes(demo.begin(), demo.begin() + kStartSetSize));
    d.Add("cut.csp", Bytes(demo.begin(), demo.begin() + kStartSetSize + 20));
    d.Add("short.csp", Bytes(demo.begin(), demo.begin() + kStartSetSize - 1));
}

// One-scene replay files as the scenes of one file of M frame slots a scene (at least the most
// any of them holds, the rest all 0): the first file's header with N, M and the scenes used set.
Bytes JoinReplayScenes(const std::vector<Bytes>& files, int frames)
{
    const size_t framesAt = kReplayHeaderSize + kReplaySnapshotSize;
    Bytes out(files[0].begin(), files[0].begin() + kReplayHeaderSize);
    const auto setHalf = [&out](size_t at, size_t value)
    {
        out[at] = static_cast<uint8_t>(value);
        out[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    setHalf(48, files.size());
    setHalf(50, static_cast<size_t>(frames));
    setHalf(52, files.size());
    for (const Bytes& f : files)
        out.insert(out.end(), f.begin() + kReplayHeaderSize, f.begin() + framesAt);
    for (const Bytes& f : files)
    {
        const size_t slots = (f.size() - framesAt - 2) / kReplayFrameSize;
        out.insert(out.end(), f.begin() + framesAt, f.end() - 2);
        out.insert(out.end(), (static_cast<size_t>(frames) - slots) * kReplayFrameSize, 0);
    }
    for (const Bytes& f : files)
        out.insert(out.end(), f.end() - 2, f.end());
    return out;
}

// Replay files of the demo drive's snapshot: the demo stage's; a drive of every kind of control
// with its frame count at M, and the same with spare frame slots as a recorder leaves them; two
// scenes, the first short enough to play into the second; frames whose runs are 0 ticks; a scene
// of no frames; and a file one byte longer than its header implies.
void WriteReplaySeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_replay_file");
    const Bytes demo = DemoReplay();
    d.Add("demo.rep", demo);
    const std::span<const uint8_t> start = DemoDriveSnapshot();
    const Bytes snapshot(start.begin(), start.end());
    // TICKS ACCEL BRAKE LEFT RIGHT BUTTON1 BUTTON2 GEAR ANALOGUE, as the runs text has them.
    const std::vector<ReplayRun> runs = ParseReplayRuns("70 65536 0 0 0 0 0 0 0\n"
                                                        "5 40000 0 32768 0 0 0 1 5\n"
                                                        "4 65536 0 0 65536 0 1 0 2\n"
                                                        "6 0 65536 65536 0 1 0 0 0\n"
                                                        "3 0 20000 0 0 0 0 -1 4\n"
                                                        "2 0 0 0 65536 0 0 0 0\n"
                                                        "8 65536 0 65536 65536 0 0 0 0\n"
                                                        "1 0 0 0 0 0 0 0 0\n");
    const Bytes controls = FormatReplay(snapshot, runs);
    d.Add("count-at-m.rep", controls);
    const int slots = controls[50] | controls[51] << 8; // its M
    d.Add("spare-slots.rep", JoinReplayScenes({controls}, slots + 20));
    const Bytes brief = FormatReplay(snapshot, {runs[3], runs[1]});
    d.Add("two-scenes.rep", JoinReplayScenes({brief, controls}, slots));
    Bytes zero = controls;
    for (size_t frame : {0, 2})
        zero[kReplayHeaderSize + kReplaySnapshotSize + frame * kReplayFrameSize + 2] &= 0xC0;
    d.Add("zero-repeat.rep", zero);
    d.Add("no-frames.rep", FormatReplay(snapshot, {}));
    Bytes longer = demo;
    longer.push_back(0);
    d.Add("one-byte-long.rep", longer);
}

namespace
{
// The configuration file behind fuzz_gameinfo's control byte and its 255 argument bytes.
constexpr uint8_t kGameInfoFileAsIs = 0x01;
constexpr uint8_t kGameInfoNoFile = 0x02;
constexpr uint8_t kGameInfoSaveAndReload = 0x04;
constexpr uint8_t kGameInfoValidWords = 0x08;
constexpr size_t kGameInfoArgBytes = 255;

// An argument: a small value (-8 to 119) in one byte, any other in a marked 32-bit word.
void AppendArg(Bytes& out, int32_t value)
{
    if (value >= -8 && value <= 119)
    {
        out.push_back(static_cast<uint8_t>(value + 8));
        return;
    }
    out.push_back(0x80);
    AppendLittleEndian(out, static_cast<uint32_t>(value), 4);
}

// A holder's name: its length and its first character, each next one higher; 0xFF alone for
// none.
void AppendNameArg(Bytes& out, uint8_t length, char first)
{
    out.push_back(length);
    if (length != 0xFF)
        out.push_back(static_cast<uint8_t>(first));
}

// The argument bytes: the option bits a game changes and those chosen directly, then a run of
// inserts and lookups, in range and out of it.
Bytes GameInfoArgs()
{
    Bytes out = {0x41, 0x80, 0x17, 0x9F, 0xFC, 0x0B, 0x01, 0x40, 0xE8, 0x60, 0x03, 0x04};
    out.push_back(11); // twelve steps
    // A championship score at difficulty 1, then one at a difficulty past the tables with a
    // long name and negative points, and one without a name.
    out.push_back(0);
    AppendNameArg(out, 6, 'A');
    for (int32_t v : {5, 6, 90, 1, 1, 33})
        AppendArg(out, v);
    out.push_back(0);
    AppendNameArg(out, 40, 'a');
    for (int32_t v : {2, 0, -5, 3, 0, 7})
        AppendArg(out, v);
    out.push_back(0);
    AppendNameArg(out, 0xFF, 0);
    for (int32_t v : {-1, 20, 127, 2, -1, -1})
        AppendArg(out, v);
    // Rally totals: a record, one too long for 19 bits, one in a country past the tables.
    out.push_back(1);
    AppendNameArg(out, 11, 'K');
    for (int32_t v : {2, 7, 0, 12, 100000})
        AppendArg(out, v);
    out.push_back(1);
    AppendNameArg(out, 3, 'X');
    for (int32_t v : {0, 1, 1, 63, 0x80000})
        AppendArg(out, v);
    out.push_back(1);
    AppendNameArg(out, 3, 'Y');
    for (int32_t v : {8, 1, 1, 63, 1000})
        AppendArg(out, v);
    // Stage times: a record with its splits, a secret stage without splits, a time too long.
    out.push_back(2);
    AppendNameArg(out, 5, 'S');
    for (int32_t v : {0, 1, 3, 1, 40, 15000})
        AppendArg(out, v);
    out.push_back(0);
    AppendArg(out, 2000);
    out.push_back(2);
    AppendNameArg(out, 12, 'T');
    for (int32_t v : {12, 2, 9, 0, 5, 100})
        AppendArg(out, v);
    out.push_back(0x41);
    AppendArg(out, 0);
    out.push_back(2);
    AppendNameArg(out, 1, 'U');
    for (int32_t v : {4, 6, 0, 0, 0, 0x10000})
        AppendArg(out, v);
    out.push_back(0);
    AppendArg(out, 0x20000);
    // Lookups: the last stage name, a stage past the names in the rally school, a secret one.
    out.push_back(3);
    for (int32_t v : {8, 5})
        AppendArg(out, v);
    out.push_back(0);
    AppendArg(out, 1234);
    out.push_back(3);
    for (int32_t v : {-1, 6})
        AppendArg(out, v);
    out.push_back(1);
    AppendArg(out, INT32_MIN);
    out.push_back(3);
    for (int32_t v : {9, 3})
        AppendArg(out, v);
    out.push_back(0x40);
    AppendArg(out, 9999);
    out.resize(kGameInfoArgBytes, 0);
    return out;
}

Bytes GameInfoSeed(uint8_t control, const Bytes& file)
{
    Bytes out = {control};
    const Bytes args = GameInfoArgs();
    out.insert(out.end(), args.begin(), args.end());
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// The data kit's default file as it is, saved and loaded again, and as the whole input; wrong
// validity words, sizes either side and none, no file; fields out of range (volumes, devices,
// languages, countries, stage counts, the school bytes, a player's controls and an unterminated
// name, a controller record); the attract demo saved; the rally school with every unlock and a
// country past the words; and the same fields with the validity words made right.
void WriteConfigSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_gameinfo");
    const Bytes defaults = DefaultConfig();
    d.Add("default.bin", GameInfoSeed(0, defaults));
    d.Add("default-saved.bin", GameInfoSeed(kGameInfoSaveAndReload, defaults));
    d.Add("default-as-is.bin", GameInfoSeed(kGameInfoFileAsIs, defaults));
    d.Add("bad-magic.bin", GameInfoSeed(0, FormatConfig("magic=bad")));
    d.Add("bad-key.bin", GameInfoSeed(kGameInfoSaveAndReload, FormatConfig("key=bad")));
    d.Add("short.bin", GameInfoSeed(kGameInfoFileAsIs, FormatConfig("size=7711")));
    d.Add("long.bin",
          GameInfoSeed(kGameInfoFileAsIs | kGameInfoSaveAndReload, FormatConfig("size=7713")));
    d.Add("empty.bin", GameInfoSeed(kGameInfoFileAsIs, {}));
    d.Add("no-file.bin", GameInfoSeed(kGameInfoNoFile, defaults));
    const std::string outOfRange =
        "13=9,14=0x86,17=3,18=12,19=4,21=7,24=3,32=0xFF,36=9,42=0x9A,365=0,383=15,384=3,"
        "385=0xF9,386=6,3220=0xFF,3221=0xFF,52=0x41,53=0x41,54=0x41,55=0x41,56=0x41,57=0x41,"
        "58=0x41,59=0x41,60=0x41,61=0x41,62=0x41,63=0x41,70=18,72=5,100=3,123=1,190=0x0F,"
        "6194=20,6196=7,6224=0,6244=0xFF,6245=0x01";
    d.Add("out-of-range.bin", GameInfoSeed(kGameInfoSaveAndReload, FormatConfig(outOfRange)));
    d.Add("demo-saved.bin", GameInfoSeed(kGameInfoSaveAndReload, FormatConfig("8=1")));
    d.Add("school-unlocked.bin",
          GameInfoSeed(0, FormatConfig("386=0x28,384=2,385=0x3A,43=255,44=255,45=255,46=255,"
                                       "47=255,48=255")));
    d.Add("out-of-range-valid.bin",
          GameInfoSeed(kGameInfoValidWords, FormatConfig("magic=bad," + outOfRange)));
    // The default file in the engine's wrapper, and with every name and holder unterminated.
    d.Add("wrapped.bin", GameInfoSeed(kGameInfoFileAsIs, DkprWrap(defaults)));
    Bytes names = defaults;
    for (size_t at : {size_t{52}, size_t{208}, kConfigChampionship, kConfigRallyTimes,
                      kConfigStageTimes, kConfigSecretStageTimes})
        std::fill(names.begin() + static_cast<std::ptrdiff_t>(at),
                  names.begin() + static_cast<std::ptrdiff_t>(at) + 12, 'N');
    d.Add("unterminated.bin", GameInfoSeed(kGameInfoSaveAndReload, names));
}

// Saved-game slot records for fuzz_loadgame, 1,708 bytes each: key, magic 0x12348765, payload
// length 1,680; the two local players at 12 (names, car bytes at 150 and 306); the country word
// at 324; game type, progress and selection at 326 to 328; sixteen 16-byte entrants at 332
// (points per rally at +4, player byte at +12); difficulty at 1,702; the key's complement at
// 1,704. The fields given are set over a championship of country 3.
Bytes SaveSlotSeed(const std::vector<std::pair<size_t, uint8_t>>& fields, bool sealed = true)
{
    Bytes out(1708, 0);
    const auto put32 = [&out](size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    const uint32_t key = 0xAA012345u;
    if (sealed)
    {
        put32(0, key);
        put32(4, 0x12348765u);
        put32(8, 1680);
        put32(1704, ~key);
    }
    const std::string names[2] = {"ANNA", "BORIS"};
    for (size_t p = 0; p < 2; ++p)
        std::copy(names[p].begin(), names[p].end(),
                  out.begin() + 12 + 156 * static_cast<std::ptrdiff_t>(p));
    for (const auto& [at, value] : std::vector<std::pair<size_t, uint8_t>>{{150, 0x15},
                                                                           {306, 0x09},
                                                                           {324, 0x07},
                                                                           {325, 0x06},
                                                                           {326, 0x04},
                                                                           {327, 0x05},
                                                                           {328, 0x23},
                                                                           {336, 10},
                                                                           {337, 8},
                                                                           {338, 6},
                                                                           {344, 0x10},
                                                                           {360, 0x11},
                                                                           {1702, 1}})
        out[at] = value;
    for (const auto& [at, value] : fields)
        out[at] = value;
    return out;
}

void WriteLoadGameSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_loadgame");
    d.Add("championship.bin", SaveSlotSeed({}));
    d.Add(
        "highest-of-each.bin",
        SaveSlotSeed({{328, 0x69}, {326, 0x76}, {1702, 2}, {150, 0x1D}, {306, 0x0D}, {325, 0x0F}}));
    d.Add("country-past-words.bin", SaveSlotSeed({{328, 0x0C}}));
    d.Add("mode-3-players-7.bin", SaveSlotSeed({{326, 0x1F}}));
    d.Add("difficulty-3.bin", SaveSlotSeed({{1702, 0xFF}}));
    d.Add("cars-past-table.bin", SaveSlotSeed({{150, 0x0F}, {306, 0x1E}}));
    std::vector<std::pair<size_t, uint8_t>> unterminated = {{325, 0x0F}, {328, 0xF5}};
    for (size_t i = 0; i < 12; ++i)
    {
        unterminated.emplace_back(12 + i, 'N');
        unterminated.emplace_back(168 + i, 'M');
    }
    d.Add("unterminated-names.bin", SaveSlotSeed(unterminated));
    std::vector<std::pair<size_t, uint8_t>> lastEntrant = {{328, 0x6F}, {344, 0}, {584, 0x10}};
    for (size_t r = 0; r < 8; ++r)
        lastEntrant.emplace_back(576 + r, 0xFF);
    d.Add("rally-index-past-points.bin", SaveSlotSeed(lastEntrant));
    d.Add("unsealed.bin", SaveSlotSeed({}, false));
    const Bytes whole = SaveSlotSeed({});
    d.Add("short.bin", Bytes(whole.begin(), whole.begin() + 330));
    d.Add("empty.bin", Bytes{});
}

// The save slots' target: slot files one after another, parted by "SLOT"; a slot past the last
// has no file. The data kit's slot files, valid and spoilt, with the fields the lines read at
// their edges.
void WriteSaveGameSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_savegame");
    const auto join = [](const std::vector<Bytes>& files)
    {
        Bytes out;
        for (size_t i = 0; i < files.size(); ++i)
        {
            if (i > 0)
                out.insert(out.end(), {'S', 'L', 'O', 'T'});
            out.insert(out.end(), files[i].begin(), files[i].end());
        }
        return out;
    };
    d.Add("one.bin", FormatSaveSlot("name=ANNA,car=5,rally=2,stage=1,entrant=0,points=10/6"));
    std::vector<Bytes> twelve;
    for (int n = 0; n < 12; ++n)
        twelve.push_back(FormatSaveSlot(
            "name=P" + std::to_string(n) + ",car=" + std::to_string(n) +
            ",rally=" + std::to_string(n % 8) + ",stage=" + std::to_string(n % 7) + ",difficulty=" +
            std::to_string(n % 4) + ",entrant=" + std::to_string(n) + ",points=1/2/3/4/5/6/7/8"));
    d.Add("twelve.bin", join(twelve));
    d.Add("spoilt.bin", join({FormatSaveSlot("size=1707"), FormatSaveSlot("size=1709"),
                              FormatSaveSlot("check=bad"), FormatSaveSlot("magic=bad"),
                              FormatSaveSlot("key=0"), Bytes{}}));
    d.Add("edges.bin",
          join({FormatSaveSlot("name=ABCDEFGHIJKL,initials=WXYZ,car=14,difficulty=3"),
                FormatSaveSlot("car=0xFF,rally=15,stage=15,stages=0xFF,difficulty=0xFE"),
                FormatSaveSlot("rally=7,stage=6,stages=7,entrant=15,points=255/255/255/255/255/"
                               "255/255/255")}));
    d.Add("wrapped.bin", join({Bytes{}, DkprWrap(FormatSaveSlot("name=WRAPPED"))}));
}

// The stage's results target reads, in order: the field's sixteen entrant records (16 bytes each:
// total hundredths, eight rallies' points, driver, wins, two spare), the stage selection, the
// stage count, the game type and difficulty bytes, a flags byte (1 cars touched, 2 super special
// stage, 4 network game, 8 50 ticks a second, 0x10 the computer car's replay, 0x20 the current
// player, 0xC0 the local players), the players' entrants, sixteen rivals' totals, both finish
// times, the super special opponents' entrants, the replay's start tick and length (16 bits
// each), seven remote players (in game, id, finish and total time, finished) and each local
// player's id, car type and nine split times. What follows (the stage record, the code) is left
// to the fuzzer: missing bytes read as 0.
struct ResultsSeed
{
    uint8_t uSelection = 0x10, uStages = 6, uGameType = 1, uDifficulty = 0x08, uFlags = 0x40;
    uint32_t aPlayerEntry[2] = {0, 1};
    uint32_t aFinish[2] = {31250, 0};
    uint32_t aOpponent[2] = {2, 3};
    uint16_t uReplayStart = 0, uReplayLength = 0;
    int nRemotes = 0;
};

Bytes ResultsInput(const ResultsSeed& seed)
{
    Bytes out;
    for (uint32_t e = 0; e < 16; ++e)
    {
        AppendLittleEndian(out, 30000 + e * 157, 4);
        for (uint32_t rally = 0; rally < 8; ++rally)
            out.push_back(static_cast<uint8_t>(rally < 2 ? (16 - e) / 2 : 0));
        out.push_back(static_cast<uint8_t>(e == 0 ? 0x10 : e)); // entrant 0 is the player's
        out.push_back(static_cast<uint8_t>(e % 3));
        out.insert(out.end(), 2, 0);
    }
    out.insert(out.end(), {seed.uSelection, seed.uStages, seed.uGameType, seed.uDifficulty,
                           seed.uFlags});
    for (uint32_t entry : seed.aPlayerEntry)
        AppendLittleEndian(out, entry, 4);
    for (uint32_t r = 0; r < 16; ++r)
        AppendLittleEndian(out, 29500 + r * 211, 4);
    for (uint32_t time : seed.aFinish)
        AppendLittleEndian(out, time, 4);
    for (uint32_t entry : seed.aOpponent)
        AppendLittleEndian(out, entry, 4);
    AppendLittleEndian(out, seed.uReplayStart, 2);
    AppendLittleEndian(out, seed.uReplayLength, 2);
    for (int slot = 0; slot < 7; ++slot)
    {
        const bool in = slot < seed.nRemotes;
        out.push_back(in ? 1 : 0);
        AppendLittleEndian(out, in ? 0x5000u + static_cast<uint32_t>(slot) : 0, 4);
        AppendLittleEndian(out, in ? 30500u + static_cast<uint32_t>(slot) * 400 : 0, 4);
        AppendLittleEndian(out, in ? 30500u + static_cast<uint32_t>(slot) * 400 : 0, 4);
        out.push_back(in ? 1 : 0);
    }
    for (uint32_t player = 0; player < 2; ++player)
    {
        AppendLittleEndian(out, 0x100u + player, 4);
        out.push_back(static_cast<uint8_t>(player * 5));
        for (uint32_t split = 0; split < 9; ++split)
            AppendLittleEndian(out, seed.aFinish[player] * (split + 1) / 10, 4);
    }
    return out;
}

void WriteResultsSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_results");
    d.Add("rally_stage.bin", ResultsInput({}));
    ResultsSeed network;
    network.uFlags = 0x04 | 0x40;
    network.nRemotes = 3;
    d.Add("network.bin", ResultsInput(network));
    ResultsSeed special;
    special.uFlags = 0x02 | 0x08 | 0x10 | 0x80;
    special.aFinish[1] = 32010;
    special.uReplayStart = 40;
    special.uReplayLength = 600;
    d.Add("super_special_two_players.bin", ResultsInput(special));
}

// The network menus' target, as a session of scenes: a six-byte header (byte 0 bit 0 joins, else
// hosts, bits 1-2 the mode, bit 3 Tab in the session list, bits 4-7 the session chosen; bytes
// 1-3 the record's bytes 42, 43 and 385; byte 4 the local car byte; byte 5 bit 0 the host
// refuses the joiner's player, bits 1-7 the rate item), then commands: a selector (kind in bits
// 0-2, argument in bits 3-7), a 16-bit length and the payload. Kinds: 0 a name for the session
// list's parser; 1 a session (flags, most players, players, name); 2 a player (joiner: id,
// flags, short name, NUL, long name; host: machine argument's short name, NUL, long name); 3 a
// player gone (joiner: its id, none for the host leaving; host: machine argument leaves, or with
// a payload destroys its player); 4 a message (joiner: argument bits 0-1 the sender: the host's
// player, 0, this machine, the payload's first word; bit 2 to this machine alone; host: machine
// argument % 8, bits 3-4 the sender); 5 ticks (payload: menu flags, key, Shift; argument: more
// ticks without them). A host's players get ids from 0x00010002 on; a joiner's host player is
// 0x00010001 and the joiner 0x00020001.
void WriteNetworkMenuSeeds(const fs::path& root)
{
    enum : uint8_t
    {
        kName,
        kSession,
        kPlayer,
        kGone,
        kMessage,
        kTick,
    };
    constexpr uint8_t kAccept = 0x10, kPrevious = 0x04, kMore = 0x02;
    constexpr uint32_t kHostPlayer = 0x00010001, kJoinerPlayer = 0x00010002;
    constexpr uint32_t kJoined = 0x00020001;
    auto command = [](Bytes& out, uint8_t kind, uint8_t argument, const Bytes& payload)
    {
        out.push_back(static_cast<uint8_t>(kind | argument << 3));
        AppendLittleEndian(out, static_cast<uint32_t>(payload.size()), 2);
        out.insert(out.end(), payload.begin(), payload.end());
    };
    auto tick = [&](Bytes& out, uint8_t flags = 0, uint8_t key = 0, uint8_t more = 0,
                    uint8_t shift = 0) {
        command(out, kTick, more, {flags, key, shift});
    };
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    auto message = [](uint32_t type, size_t size, const std::vector<uint32_t>& words)
    {
        Bytes m;
        AppendLittleEndian(m, type, 4);
        for (uint32_t w : words)
            AppendLittleEndian(m, w, 4);
        m.resize(std::max(size, m.size()), 0);
        return m;
    };
    auto chat = [&](const std::string& line)
    {
        Bytes m = message(6, 280, {});
        std::copy(line.begin(), line.end(), m.begin() + 4);
        return m;
    };
    // A player record: name, car byte at 138, id at 140, racing at 144.
    auto record = [&](uint32_t id, uint8_t car, const std::string& name)
    {
        Bytes m = message(1, 160, {});
        std::copy(name.begin(), name.end(), m.begin() + 4);
        m[4 + 138] = car;
        for (int i = 0; i < 4; ++i)
            m[4 + 140 + i] = static_cast<uint8_t>(id >> (8 * i));
        m[4 + 144] = 1;
        return m;
    };
    // Settings: mode at 336, country and stage at 337, the rate at 1441.
    auto settings = [&](uint8_t mode, uint8_t countryStage, uint8_t rate)
    {
        Bytes m = message(2, 1444, {});
        m[336] = mode;
        m[337] = countryStage;
        m[1441] = rate;
        return m;
    };
    auto joinerPlayer = [&](uint32_t id, uint32_t flags, const std::string& names)
    {
        Bytes p;
        AppendLittleEndian(p, id, 4);
        AppendLittleEndian(p, flags, 4);
        p.insert(p.end(), names.begin(), names.end());
        return p;
    };
    auto session = [&](uint8_t flags, uint8_t most, uint8_t players, const std::string& name)
    {
        Bytes p = {flags, most, players};
        p.insert(p.end(), name.begin(), name.end());
        return p;
    };
    // The game names a player in the session by its initials, and at length by a character of its
    // car (the type plus 101 for the host, plus 1 for a joiner) and its name.
    const std::string kAnne = std::string("ANN") + '\0' + "\x68" + "ANNE";
    const std::string kBob = std::string("BOB") + '\0' + "\x04" + "BOB";
    SeedDir d(root, "fuzz_netmenus");

    // A rally host: a joiner arrives, asks the state, chats; Start; the records and the
    // joiner's word; the game starts.
    Bytes host = {0x02, 0x40, 0, 0, 3, 9 << 1};
    tick(host, 0, 0, 1);
    command(host, kPlayer, 0, text(kBob));
    tick(host);
    command(host, kMessage, 0, message(19, 16, {}));
    tick(host);
    command(host, kMessage, 0, chat("BOB: HELLO"));
    tick(host);
    tick(host, kPrevious);
    tick(host, kAccept);
    command(host, kMessage, 0, record(kJoinerPlayer, 3, "BOB"));
    command(host, kMessage, 0, message(4, 16, {}));
    tick(host, 0, 0, 3);
    d.Add("host-start", host);

    // A time-trial host: seven machines fill the session, one leaves, another destroys its
    // player; the stage changes; a machine speaks for another and sends a car past the table.
    Bytes full = {0x04, 0x60, 0x0E, 0x21, 5, 0};
    tick(full, 0, 0, 1);
    for (uint8_t m = 0; m < 7; ++m)
    {
        const std::string n = std::to_string(m);
        command(full, kPlayer, m,
                text("P" + n + '\0' + static_cast<char>(1 + 2 * m) + "PLAYER" + n));
        tick(full);
    }
    command(full, kGone, 6, {});
    tick(full);
    command(full, kGone, 5, {0});
    tick(full, 0x02, 0, 1);
    tick(full, kMore);
    Bytes other;
    AppendLittleEndian(other, kJoinerPlayer + 1, 4);
    Bytes claimed = record(kJoinerPlayer + 1, 3, "EVE");
    other.insert(other.end(), claimed.begin(), claimed.end());
    command(full, kMessage, 2 << 3, other);
    command(full, kMessage, 1, record(kJoinerPlayer + 1, 15, "CAR"));
    command(full, kMessage, 0, Bytes(280, 'A'));
    command(full, kMessage, 0, {19, 0});
    tick(full, 0, 0, 2);
    d.Add("host-full-session", full);

    // A joiner in a rally session: the host answers, chooses, chats, starts; the records (one
    // claiming this machine's id) and the settings; the game starts.
    Bytes join = {0x03, 0x40, 0, 0, 3, 0};
    command(join, kSession, 0, session(0, 8, 1, "R00000000ANNE#"));
    command(join, kPlayer, 0, joinerPlayer(kHostPlayer, 1, kAnne));
    tick(join, 0, 0, 1);
    command(join, kMessage, 4, message(20, 16, {}));
    tick(join);
    command(join, kMessage, 0, message(21, 12, {3, 2}));
    tick(join);
    command(join, kMessage, 0, chat("ANNE: HELLO"));
    tick(join);
    command(join, kMessage, 0, message(5, 16, {}));
    tick(join, 0, 0, 1);
    command(join, kMessage, 0, record(kHostPlayer, 3, "ANNE"));
    command(join, kMessage, 0, record(kJoined, 3, "ME"));
    tick(join);
    command(join, kMessage, 0, settings(1, 0x23, 5));
    tick(join, 0, 0, 2);
    d.Add("join-start", join);

    // A joiner of a time trial already running: it waits saying so; settings the game cannot
    // use (mode 3, country 10, rates 0 and 11) are dropped; then good ones start it.
    Bytes running = {0x05, 0x80, 0x0E, 0x54, 2, 0};
    command(running, kSession, 0, session(0, 8, 2, "T54000010ANNE#"));
    tick(running);
    command(running, kMessage, 0, message(18, 16, {}));
    tick(running, 0, 0, 1);
    command(running, kMessage, 0, record(kHostPlayer, 3, "ANNE"));
    for (const Bytes& bad :
         {settings(3, 0x01, 5), settings(2, 0x0A, 5), settings(2, 0x01, 0), settings(2, 0x01, 11)})
    {
        command(running, kMessage, 0, bad);
        tick(running);
    }
    command(running, kMessage, 0, settings(2, 0x54, 10));
    tick(running, 0, 0, 1);
    d.Add("join-running-game", running);

    // A joiner whose host leaves, and one told by id 0 that it is the host now; stray system
    // messages, a player added and removed, the session's description changed.
    Bytes lost = {0x03, 0x40, 0, 0, 3, 0};
    tick(lost);
    command(lost, kMessage, 0, message(20, 16, {}));
    command(lost, kPlayer, 0, joinerPlayer(0x00010003, 0, kBob));
    command(lost, kSession, 0, session(0x20, 8, 3, "R30000000ANNE#"));
    tick(lost, 0, 0, 1);
    command(lost, kGone, 0, joinerPlayer(0x00010003, 0, ""));
    tick(lost);
    command(lost, kGone, 0, {});
    tick(lost, 0, 0, 1);
    d.Add("join-host-leaves", lost);
    Bytes change = {0x03, 0x40, 0, 0, 3, 0};
    tick(change);
    command(change, kMessage, 1, message(3, 8, {}));
    command(change, kMessage, 1, message(0x104, 40, {}));
    command(change, kMessage, 1, message(5, 4, {}));
    tick(change, 0, 0, 1);
    command(change, kMessage, 1, message(0x101, 4, {}));
    tick(change, 0, 0, 1);
    d.Add("join-new-host", change);

    // Nine sessions open and one closed, with names long, short and unended: eight are listed;
    // Tab looks again and the fourth listed is joined. And a host that refuses the joiner's player.
    Bytes many = {0x39, 0x40, 0, 0, 3, 0};
    for (const auto& [flags, players, name] :
         std::vector<std::tuple<uint8_t, uint8_t, std::string>>{
             {0, 1, "R00000000ANNE#"},
             {0, 1, "T31000000BOB#"},
             {0, 1, "RS0000000SUPER#"},
             {0x20, 1, "RB0000000SHUT#"},
             {0, 1, "RS"},
             {0, 1, "TB1111111" + std::string(40, 'N')},
             {0, 2, "R7000000"},
             {0, 1, "X90000000#"},
             {0, 3, "R00000000CARL#"}})
        command(many, kSession, 0, session(flags, 8, players, name));
    command(many, kPlayer, 0, joinerPlayer(kHostPlayer, 1, kAnne));
    command(many, kPlayer, 0, joinerPlayer(0, 0, std::string(60, 'Z')));
    tick(many, 0, 0, 3);
    d.Add("join-nine-sessions", many);
    Bytes refused = {0x03, 0x40, 0, 0, 3, 1};
    tick(refused);
    d.Add("join-refused", refused);

    // Typing in the lobby: Tab, letters, a digit, punctuation with Shift, Backspace, Return.
    Bytes typing = {0x03, 0x40, 0, 0, 3, 0};
    tick(typing);
    command(typing, kMessage, 0, message(20, 16, {}));
    tick(typing, 0, 0, 1);
    tick(typing, 0, 9);
    tick(typing);
    for (uint8_t key : {uint8_t{'H'}, uint8_t{'I'}, uint8_t{' '}, uint8_t{'7'}, uint8_t{0xBE}})
        tick(typing, 0, key);
    tick(typing, 0, '1', 0, 1);
    tick(typing, 0, 8);
    command(typing, kMessage, 0, chat(std::string(275, 'W')));
    tick(typing, 0, 13);
    tick(typing, 0, 9);
    d.Add("join-typing", typing);

    // Names for the parser alone.
    Bytes names = {0x00, 0x40, 0, 0, 3, 0};
    for (const std::string& name :
         {std::string("R00000000ANNE#"), std::string("T31000000BOB#"), std::string("RS"),
          std::string("RB1111111") + std::string(51, 'N'), std::string(60, 'T'),
          std::string("R00000000") + std::string(50, 'M') + "#", std::string("T")})
        command(names, kName, 0, text(name));
    d.Add("names", names);
}

// The rally school's target: the selection byte, the count and bytes of the lesson's school-line
// trigger records, the reference file's size (16-bit) and bytes, then a script: the clock
// started, each record passed in turn with a lesson tick after it, a tick with a cone hit, and
// the completed run's end check. The stopping lesson, a looping one and a single run.
void WriteSchoolSeeds(const fs::path& root)
{
    SeedDir d(root, "fuzz_school");
    for (const auto& [level, task] : {std::pair<int, int>{0, 0}, {0, 1}, {2, 2}})
    {
        const SchoolCourse course = MakeSchoolCourse(level, task);
        const DemoStage stage = MakeSchoolStage(course);
        const std::vector<TriggerRecord> records = TriggerRecordsFor(course.lines, stage.blocks);
        const Bytes reference = FormatSchoolReference(course.reference);
        Bytes seed = {static_cast<uint8_t>(level << 3 | task << 5),
                      static_cast<uint8_t>(std::min<size_t>(records.size(), 255))};
        const Bytes lines = FormatTriggerRecords(
            {records.begin(), records.begin() + std::min<size_t>(records.size(), 255)});
        seed.insert(seed.end(), lines.begin(), lines.end());
        AppendLittleEndian(seed, static_cast<uint32_t>(reference.size()), 2);
        seed.insert(seed.end(), reference.begin(), reference.end());
        seed.push_back(0x41); // the clock started
        for (size_t r = 0; r < std::min<size_t>(records.size(), 32); ++r)
            seed.insert(seed.end(), {static_cast<uint8_t>(r), 0x80});
        seed.insert(seed.end(), {0x81, 0xA0});
        d.Add("level" + std::to_string(level) + "task" + std::to_string(task) + ".bin", seed);
    }
}
} // namespace

void WriteFuzzSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    WriteImages(dir);
    WriteFiles(dir);
    WriteTexts(dir);
    WriteRegistry(dir);
    WriteSounds(dir);
    WriteController(dir);
    WriteNetwork(dir);
    WriteNetworkMessageSeeds(dir);
    WriteScenes(dir);
    WriteGroundSeeds(dir);
    WriteCarStates(dir);
    WriteDamageRecords(dir);
    WriteMovingObjects(dir);
    WriteHitObjects(dir);
    WriteStageFiles(dir);
    WriteCatsEyeSeeds(dir);
    WriteSurfaceSeeds(dir);
    WriteMuddyCarSeeds(dir);
    WriteSunSeeds(dir);
    WriteTrackCameraSeeds(dir);
    WriteStartPositionSeeds(dir);
    WriteReplaySeeds(dir);
    WriteConfigSeeds(dir);
    WriteLoadGameSeeds(dir);
    WriteSaveGameSeeds(dir);
    WriteResultsSeeds(dir);
    WriteNetworkMenuSeeds(dir);
    WriteSchoolSeeds(dir);
}
} // namespace datakit
