#include "tools/datakit/install.h"

#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/win/font8x8.h"
#include "tools/datakit/attract_writer.h"
#include "tools/datakit/avi_writer.h"
#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/car_writer.h"
#include "tools/datakit/codriver_writer.h"
#include "tools/datakit/country_stages.h"
#include "tools/datakit/crash_sound_writer.h"
#include "tools/datakit/dkpr_writer.h"
#include "tools/datakit/effect_images_writer.h"
#include "tools/datakit/engine_sound_writer.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/frontend_art.h"
#include "tools/datakit/frontend_backdrop.h"
#include "tools/datakit/frontend_cars.h"
#include "tools/datakit/frontend_objects.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/frontend_sounds.h"
#include "tools/datakit/frontend_texts.h"
#include "tools/datakit/game_texts.h"
#include "tools/datakit/ground_sound_writer.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/image_writer.h"
#include "tools/datakit/interior_writer.h"
#include "tools/datakit/language_writer.h"
#include "tools/datakit/logo_writer.h"
#include "tools/datakit/muddycar_writer.h"
#include "tools/datakit/music_writer.h"
#include "tools/datakit/palette_writer.h"
#include "tools/datakit/podium_writer.h"
#include "tools/datakit/registry_writer.h"
#include "tools/datakit/replay_writer.h"
#include "tools/datakit/school_front_writer.h"
#include "tools/datakit/school_movie_writer.h"
#include "tools/datakit/school_speech_writer.h"
#include "tools/datakit/school_writer.h"
#include "tools/datakit/setup_screen_writer.h"
#include "tools/datakit/stage_palettes.h"
#include "tools/datakit/sky_writer.h"
#include "tools/datakit/small_glyphs.h"
#include "tools/datakit/stage_files_writer.h"
#include "tools/datakit/stage_writer.h"
#include "tools/datakit/superspecial_writer.h"
#include "tools/datakit/surfaces_stage_writer.h"
#include "tools/datakit/trackcam_writer.h"
#include "tools/datakit/wave_writer.h"
#include "tools/datakit/welcome_writer.h"

namespace fs = std::filesystem;

namespace datakit
{

namespace
{

// 8-bit texts in the Latin-1 range, as the game's fonts expect.
constexpr const char* kFrontEndWords[kLanguageCount] = {"Menu text", "Texte de menu", "Men\xFCtext",
                                                        "Texto de men\xFA", "Testo del menu"};
constexpr const char* kGameWords[kLanguageCount] = {"Game text", "Texte du jeu", "Spieltext",
                                                    "Texto del juego", "Testo del gioco"};
// The car folders' and files' codes, by car type.
constexpr const char* kCarCodes[] = {"ORI", "PEL", "BRA", "TOR", "KV2", "MK2", "KOR",
                                     "TM",  "ALI", "SAN", "DRY", "LUM", "M4R", "ALC"};

fs::path AbsoluteDirectory(const fs::path& dir)
{
    fs::path p = fs::absolute(dir).lexically_normal();
    // "/x/y/" normalises with an empty last component; the drive map wants "/x/y".
    if (!p.has_filename() && p.has_relative_path())
        p = p.parent_path();
    return p;
}

void WriteTextSet(InstallSummary& summary, const fs::path& dataDir, TextSet set)
{
    fs::path dir = dataDir / "language";
    MakeDirectory(summary, dir);
    for (int language = 0; language < kLanguageCount; ++language)
    {
        fs::path file = dir / (std::string(kLanguageFiles[language]) + ".txt");
        // The game's set is compressed and the front end's is not, so the demo data has both
        // stored forms.
        const std::vector<std::string> texts =
            set == TextSet::Game ? GameLanguageTexts(language) : FrontEndLanguageTexts(language);
        WriteLanguageFile(file, texts, set == TextSet::Game);
        summary.files.push_back(file);
    }
}

// The menu fonts at the size of the front end's 640x480 screen: titles large, the rest at
// twice the built-in glyph size, each in the colour its name gives. Every glyph is edged in a
// dark outline, so that a text reads on whatever lies under it: the pale sky, the snow, the grey
// metal panels and the info frames' checkered windows alike; the inks are light enough to stand
// out from that outline (the greys too, which still read as greyed out beside white). The
// outline of the lesser fonts stands in the gaps between glyphs and lines, so they set their
// texts as far apart as before. The load game's empty slots are greyed out in a light grey, which
// still reads over the landscape beside the white and yellow lines. The front end keeps the
// fonts' indices, and every palette of its
// 8-bit displays holds the base palette's colours below the pictures' own: the ink and the
// outline take the shared entries nearest them.
FontStyle FrontEndFontStyle(const std::string& name, BaseColours& base)
{
    const Rgb white{255, 255, 255}, red{255, 84, 64}, blue{120, 175, 255}, grey{150, 150, 160},
        green{110, 235, 110}, yellow{255, 215, 0}, lightGrey{190, 190, 200};
    Rgb ink = white;
    if (name.find("RED") != std::string::npos)
        ink = red;
    else if (name.find("BL") == 0)
        ink = blue;
    else if (name.find("GR") == 0 && name != "GR_INFO" && name != "GREY")
        ink = grey;
    else if (name == "OPT_GREY")
        ink = grey;
    else if (name == "GREY")
        ink = lightGrey;
    else if (name == "GR_INFO")
        ink = green;
    else if (name == "YELLOW" || name == "TITLE")
        ink = yellow;
    const bool title = name == "TITLE" || name.ends_with("TIT");
    // The info panels' text column is short of room: their glyph pixels are one pixel wide.
    const int width = name.ends_with("_INFO") ? 1 : 0;
    // The small white font, for lists packed twelve pixels apart.
    const bool small = name == "WHITSEAR";
    FontStyle style{title ? 3 : small ? 1 : 2, ink, true, width};
    style.outlineInGap = !title && !small;
    // The info fonts' strokes are a pixel wide and their lines are printed over the info frames'
    // checkered windows, half of whose pixels show the sky: a one-pixel outline drowns in the
    // checks and the sky shows right beside the ink. Their outline reaches two pixels out, so
    // every stroke stands on a dark ground of its own.
    if (name.ends_with("_INFO"))
        style.outlineWidth = 2;
    // The list fonts: the load game's slots are printed 17 pixels apart, so their glyphs are
    // fourteen rows tall (the built-in glyph's rows drawn twice but one) and a line with its
    // outline keeps clear of the next, its capitals still thirteen pixels tall.
    if (name == "WHITE" || name == "GREY" || name == "YELLOW")
        style.inkRows = 14;
    style.inkIndex = base.Nearest({ink.red, ink.green, ink.blue});
    style.outlineIndex = static_cast<uint8_t>(kBaseNearBlack);
    return style;
}

void WriteFrontEndFonts(InstallSummary& summary, const fs::path& dataDir)
{
    fs::path dir = dataDir / "FONTS";
    MakeDirectory(summary, dir);
    BaseColours base;
    for (const char* name : kFrontEndFonts)
    {
        fs::path file = dir / (std::string(name) + ".FON");
        WriteImageFile(file, FormatFont(FrontEndFontStyle(name, base)));
        summary.files.push_back(file);
    }
}

// The backdrop the menus pan over, and the 8-bit displays' palette, which is its colour table.
void WriteFrontEndBackdrop(InstallSummary& summary, const fs::path& dataDir)
{
    MakeDirectory(summary, dataDir / "ini");
    const fs::path palette = dataDir / "ini" / "basepal.pal";
    WritePaletteFile(palette, FrontEndBasePalette());
    summary.files.push_back(palette);
    const fs::path dir = dataDir / "images" / "backdrop";
    MakeDirectory(summary, dir);
    WriteImageFile(dir / "main.bmp", FormatBmp(FrontEndBackdrop()));
    summary.files.push_back(dir / "main.bmp");
}

// Everything else the menus load from their disc root: the sprites, icons, labels and pictures,
// the flags, the palettes of the 8-bit displays, the spinning mode objects, the car select's cars
// and the samples. Each file is synced as it is written, which costs more than drawing it, so a
// few writers share the hundreds of files.
void WriteFrontEndArt(InstallSummary& summary, const fs::path& dataDir)
{
    std::vector<FrontEndFile> files = FrontEndArtFiles();
    for (std::vector<FrontEndFile> more :
         {FrontEndModeObjectFiles(), FrontEndCarModelFiles(), FrontEndSampleFiles()})
        std::move(more.begin(), more.end(), std::back_inserter(files));
    std::set<fs::path> made;
    for (const FrontEndFile& file : files)
    {
        const fs::path path = dataDir / file.path;
        if (made.insert(path.parent_path()).second)
            MakeDirectory(summary, path.parent_path());
        summary.files.push_back(path);
    }
    std::vector<FileToWrite> targets;
    for (const FrontEndFile& file : files)
        targets.push_back({dataDir / file.path, &file.bytes});
    WriteDataFiles(targets);
}

void WriteStartScreens(InstallSummary& summary, const fs::path& hardDisk)
{
    fs::path ini = hardDisk / "ini";
    // The title and legal picture, its words in each language (the picture's glyphs are plain
    // ASCII, so no accents).
    struct Legal
    {
        const char* subtitle;
        std::vector<std::string> notice;
    };
    const Legal legal[kLanguageCount] = {
        {"Rally driving",
         {"Demonstration installation", "Cars, drivers, rallies and stages",
          "in this game are fictitious.", "(C) The Dezor team.", "All rights reserved.",
          "Drive safely on public roads."}},
        {"Course de rallye",
         {"Installation de demonstration", "Voitures, pilotes, rallyes et",
          "epreuves de ce jeu sont fictifs.", "(C) L'equipe Dezor.", "Tous droits reserves.",
          "Soyez prudent sur la route."}},
        {"Rallye-Fahren",
         {"Demo-Installation", "Autos, Fahrer, Rallyes und Etappen",
          "dieses Spiels sind frei erfunden.", "(C) Das Dezor-Team.", "Alle Rechte vorbehalten.",
          "Fahren Sie vorsichtig im Verkehr."}},
        {"Conduccion de rally",
         {"Instalacion de demostracion", "Coches, pilotos, rallies y tramos",
          "de este juego son ficticios.", "(C) El equipo Dezor.", "Reservados todos los derechos.",
          "Conduzca con prudencia en la via."}},
        {"Guida da rally",
         {"Installazione dimostrativa", "Auto, piloti, rally e prove",
          "di questo gioco sono immaginari.", "(C) Il team Dezor.", "Tutti i diritti riservati.",
          "Guida con prudenza sulle strade."}},
    };
    for (int n = 0; n < kLanguageCount; ++n)
    {
        const char* language = kLanguageDirectories[n];
        MakeDirectory(summary, ini / language);
        fs::path file = ini / language / "legal.bmp";
        WriteImageFile(file, FormatBmp(LegalScreen(640, 480, "DRAVIK DEZOR", legal[n].subtitle,
                                                   legal[n].notice)));
        summary.files.push_back(file);
    }
    fs::path loading = ini / "loading.bmp";
    WriteImageFile(loading, FormatBmp(DemoScreen(640, 480, {"DEZOR", "Loading..."})));
    summary.files.push_back(loading);
    // The pictures' colour tables are the grey ramp, so 8-bit displays show them as drawn.
    for (const char* name : {"legal.pal", "loading.pal"})
    {
        WritePaletteFile(ini / name, GreyPalette());
        summary.files.push_back(ini / name);
    }
}

// The game's own pictures on the disc: the car shadow's soft blob (colour and alpha), the
// frame-rate image of the developer's overlay, and the start lights.
void WriteGameImages(InstallSummary& summary, const fs::path& gameDir)
{
    fs::path dir = gameDir / "images";
    MakeDirectory(summary, dir);
    const std::pair<const char*, Image> images[] = {
        {"shadpc.bmp", ShadowColourImage(kShadowImageSize)},
        {"shadam.bmp", ShadowAlphaImage(kShadowImageSize)},
        {"fps2.bmp", FpsImage()},
        // The car lamps' glows: a soft round blob over the grey ramp.
        {"headglow.bmp", ShadowAlphaImage(32)},
        {"bglow2.bmp", ShadowAlphaImage(32)},
        {"cntdown2.bmp", StartLightsImage()},
        {"go!.bmp", GoLightImage()},
    };
    for (const auto& [name, image] : images)
    {
        WriteImageFile(dir / name, FormatBmp(image));
        summary.files.push_back(dir / name);
    }
}

// The race display's pictures under the game root's "images\\osdnew\\" (hud_writer.h): the
// common pictures of both size classes, the Classic wheel's, the Modern and the Classic
// clusters of each screen size and the co-driver's arrows.
void WriteOsdImages(InstallSummary& summary, const fs::path& gameDir)
{
    const fs::path osd = gameDir / "images" / "osdnew";
    const auto add = [&](const fs::path& file, const Image& image)
    {
        WriteImageFile(file, FormatBmp(image));
        summary.files.push_back(file);
    };
    MakeDirectory(summary, osd);
    for (const char* sizeClass : {"low", "High"})
    {
        const fs::path dir = osd / sizeClass / "common";
        MakeDirectory(summary, dir);
        for (int n = 0; n < kOsdCommonImages; ++n)
        {
            const std::string name = n == kOsdVerticalBar && std::string(sizeClass) == "High"
                                         ? kOsdVerticalBarHigh
                                         : kOsdCommonNames[n];
            add(dir / (name + ".bmp"), OsdCommonImage(n));
        }
    }
    for (const auto& [sizeClass, numerals] :
         {std::pair<const char*, int>{"low", kClassicNumerals}, {"High", kClassicHighNumerals}})
    {
        const fs::path dir = osd / sizeClass / "classic";
        MakeDirectory(summary, dir);
        add(dir / "needle.bmp", ClassicNeedleImage());
        for (int k = 1; k <= numerals; ++k)
        {
            const std::string number = std::to_string(k);
            add(dir / ("clswhl" + std::string(2 - number.size(), '0') + number + ".bmp"),
                ClassicNumeralImage(k));
        }
    }
    MakeDirectory(summary, osd / "revs" / "classic");
    for (const OsdModernLayout& layout : kOsdModernLayouts)
        add(osd / "revs" / layout.file, OsdModernImage(layout));
    for (const OsdClassicLayout& layout : kOsdClassicLayouts)
        for (const char panel : {'a', 'b', 'c'})
            add(osd / "revs" / "classic" / (std::string(layout.size) + panel + ".bmp"),
                OsdClassicPanelImage(layout, panel));
    add(osd / "arrws.bmp", ArrowSheetImage());
}

// The demo stage under the game's disc root, "stages\\demo\\demo" and its extensions.
void WriteDemoStageFiles(InstallSummary& summary, const fs::path& gameDir)
{
    const fs::path dir = gameDir / "stages" / kDemoStageName;
    MakeDirectory(summary, dir);
    for (const fs::path& file : WriteDemoStage(dir).All())
        summary.files.push_back(file);
}

// The demo stage as the game loads it, "NZ\\1\\NZ1" under the game root: beside the stage's
// files the horizon record, animations, cat's eyes, reference times, track cameras, start
// positions and the demo's replay, and what its loading screen shows: the backgrounds for wide
// (.LOA) and narrow (.LOL) screens, the bar and line images, and the title and data fonts of
// each screen-size folder.
void WriteGameStageFiles(InstallSummary& summary, const fs::path& gameDir)
{
    const fs::path dir = WriteDemoCountryStage(summary, gameDir, 1);
    const auto add = [&](const fs::path& file, const std::vector<uint8_t>& bytes)
    {
        WriteImageFile(file, bytes);
        summary.files.push_back(file);
    };
    add(dir / "NZ1.csp", FormatStartPositions(DemoStartPositions()));
    add(dir / "NZ1.REP", DemoReplay());
    const fs::path images = gameDir / "images" / "LOADING";
    MakeDirectory(summary, images);
    add(images / "BAR.BMP", FormatBmp(LoadingBarImage()));
    add(images / "LINE.BMP", FormatBmp(LoadingLineImage()));
    WriteLoadingFonts(summary, gameDir / "NZ" / "FONT");
}

// The palettes of the 8-bit palettised display: the hard disk's start-up palette, the demo
// country's loading-screen palette, a 64-colour palette for every car and the shared one, and
// every country's scenery palette.
void WriteStagePalettes(InstallSummary& summary, const fs::path& hardDisk, const fs::path& gameDir)
{
    const auto add = [&](const fs::path& file, const Palette& palette)
    {
        WritePaletteFile(file, palette);
        summary.files.push_back(file);
    };
    MakeDirectory(summary, hardDisk / "ini");
    add(hardDisk / "ini" / "loadpal.pal", GreyPalette());
    add(gameDir / "NZ" / "Loading.pal", GreyPalette());
    const fs::path cars = gameDir / "palettes" / "cars";
    const fs::path countries = gameDir / "palettes" / "countries";
    MakeDirectory(summary, gameDir / "palettes");
    MakeDirectory(summary, cars);
    MakeDirectory(summary, countries);
    // Each car type's by its type, and the shared one (stage_palettes.h).
    constexpr const char* kCarPalettes[kRallyCarTypes - 1] = {
        "sub64.pal", "sea64.pal", "sko64.pal", "qua64.pal", "rs264.pal", "mk264.pal", "mit64.pal",
        "vw64.pal",  "int64.pal", "cor64.pal", "cos64.pal", "meg64.pal", "m4r64.pal"};
    for (int carType = 0; carType < kRallyCarTypes - 1; ++carType)
        add(cars / kCarPalettes[carType], CarPalette(carType));
    add(cars / "cars64.pal", SharedCarPalette());
    constexpr const char* kCountryPalettes[kCountries] = {
        "nz.pal", "gre.pal", "mon.pal", "aus.pal", "swe.pal", "cor.pal", "ind.pal", "uk.pal"};
    for (int country = 0; country < kCountries; ++country)
        add(countries / kCountryPalettes[country], CountryPalette(country));
}

// The results screens' and the race display's fonts (SizedFontStyles) under the game root's
// "fonts\\<size>\\".
void WriteResultFonts(InstallSummary& summary, const fs::path& gameDir)
{
    for (const char* size : {"320x240", "512x384", "640x480", "800x600"})
    {
        const fs::path dir = gameDir / "fonts" / size;
        MakeDirectory(summary, dir);
        for (const auto& [name, style] : SizedFontStyles(size))
        {
            WriteImageFile(dir / name, FormatFont(style));
            summary.files.push_back(dir / name);
        }
    }
}

// The cars under the hard disk's "OBJECTS\\CARS\\<code>\\" as the stage loads them: by day and at
// night the full-detail car, at medium detail (day and night alike) the coarser one, and the day
// car's reflection shell and map, each of the type's own shape and livery. Every face is
// textured: the cars load with pre-lit vertices, which an untextured face leaves opaque black.
// The shell's own texture stands in until the map replaces it.
void WriteCarModels(InstallSummary& summary, const fs::path& hardDisk)
{
    // The sky's reflection on the glass, dimmed so the windows read as glass.
    const std::vector<uint8_t> map = C3dSolidBmp(16, 16, {110, 125, 150, 255});
    const fs::path cars = hardDisk / "OBJECTS" / "CARS";
    MakeDirectory(summary, hardDisk / "OBJECTS");
    MakeDirectory(summary, cars);
    for (size_t type = 0; type < std::size(kCarCodes); ++type)
    {
        const char* code = kCarCodes[type];
        const fs::path dir = cars / code;
        MakeDirectory(summary, dir);
        const std::string stem = code;
        const int carType = static_cast<int>(type);
        const std::vector<uint8_t> own = FormatC3d(RallyCar(carType, C3dCarParts::Full));
        const std::vector<uint8_t> medium = FormatC3d(RallyCar(carType, C3dCarParts::Medium));
        const std::vector<uint8_t> reflection = FormatC3d(RallyCarReflection(carType));
        for (const auto& [name, bytes] :
             {std::pair<std::string, const std::vector<uint8_t>*>{stem + "DAY.C3D", &own},
              {stem + "NIGHT.C3D", &own},
              {stem + "DAYmed.C3D", &medium},
              {stem + "DAYref.c3d", &reflection},
              {"ref_map.bmp", &map}})
        {
            WriteImageFile(dir / name, *bytes);
            summary.files.push_back(dir / name);
        }
    }
}

// The race's stage clock: the time font of each screen size on the hard disk, and the split
// cues under the game root, a rising pair of tones for a faster split and a falling pair for a
// slower one, 11,025 Hz as the game loads them.
void WriteStageClock(InstallSummary& summary, const fs::path& hardDisk, const fs::path& gameDir)
{
    int scale = 1;
    for (const char* size : {"320x240", "512x384", "640x480", "800x600"})
    {
        const fs::path dir = hardDisk / "fonts" / size;
        MakeDirectory(summary, dir);
        WriteImageFile(dir / "timenum.fon", FormatFont(FontStyle{scale, {255, 255, 255}, true}));
        summary.files.push_back(dir / "timenum.fon");
        if (std::string(size) == "512x384")
            ++scale;
    }
    const fs::path sounds = gameDir / "sounds";
    MakeDirectory(summary, sounds);
    constexpr uint32_t kRate = 11025;
    const auto cue = [&](const char* name, double first, double second)
    {
        std::vector<int16_t> samples = Tone(first, kRate / 8, kRate, 8000);
        const std::vector<int16_t> next = Tone(second, kRate / 8, kRate, 8000);
        samples.insert(samples.end(), next.begin(), next.end());
        WriteWaveFile(sounds / name, samples, kRate);
        summary.files.push_back(sounds / name);
    };
    cue("UP.WAV", 660.0, 880.0);
    cue("DOWN.WAV", 440.0, 330.0);
}

void WriteSoundsAndMovies(InstallSummary& summary, const fs::path& disc)
{
    // Where the registry's WAVPath and AVIPath lead the front end's music and the rally
    // school's introduction movie.
    fs::path musicDir = disc / "music" / "new_fe" / "sounds" / "music";
    MakeDirectory(summary, musicDir);
    fs::path music = musicDir / "frontend.wav";
    // Streamed from its file as it plays, not loaded whole: plain.
    WriteFileAtomically(music, FormatWaveFile(FrontEndMusic(), kMusicRate));
    summary.files.push_back(music);

    fs::path movieDir = disc / "movies" / "game" / "rallschl" / "avi";
    MakeDirectory(summary, movieDir);
    fs::path movie = movieDir / "zoom.avi";
    WriteAviFile(movie, SchoolIntroMovie());
    summary.files.push_back(movie);
}

} // namespace

// Each a tone of its own, the helium voice's well above the others'.
void WriteEndStageSpeech(InstallSummary& summary, const fs::path& gameDir)
{
    constexpr uint32_t kRate = 11025;
    for (size_t f = 0; f < std::size(kSpeechFolders); ++f)
    {
        const fs::path dir = gameDir / "sounds" / "speech" / kSpeechFolders[f] / "endstage";
        MakeDirectory(summary, dir);
        const bool helium = f + 1 == std::size(kSpeechFolders);
        for (int k = 0; k < kEndStageSamples; ++k)
        {
            const double hertz = helium ? 1.75 * (260.0 + 25.0 * k)
                                        : 260.0 + 25.0 * k + 4.0 * static_cast<double>(f);
            const fs::path file = dir / (std::to_string(k + 1) + ".WAV");
            WriteWaveFile(file, Tone(hertz, kRate * 3 / 10, kRate, 9000), kRate);
            summary.files.push_back(file);
        }
    }
}

void WritePauseMenuSounds(InstallSummary& summary, const fs::path& gameDir)
{
    constexpr uint32_t kRate = 22050;
    const fs::path dir = gameDir / "sounds" / "menu";
    MakeDirectory(summary, dir);
    for (int k = 0; k < kPauseMenuSamples; ++k)
    {
        const size_t frames = kRate * static_cast<size_t>(kPauseMenuSampleMilliseconds[k]) / 1000;
        const fs::path file = dir / kPauseMenuSampleFiles[k];
        WriteWaveFile(file, Tone(kPauseMenuSampleHertz[k], frames, kRate, 9000), kRate);
        summary.files.push_back(file);
    }
}

namespace
{
// The loading pictures of each sky cover, painted (and compressed) once: stages of the same light
// and weather share them.
const RepeatedDataFile& LoadingPictureFile(const StageConditions& conditions, bool wide)
{
    static std::mutex made;
    static std::map<std::tuple<int, int, int, bool>, std::unique_ptr<RepeatedDataFile>> pictures;
    const std::lock_guard<std::mutex> lock(made);
    std::unique_ptr<RepeatedDataFile>& picture =
        pictures[{conditions.light, conditions.time == 3 ? -1 : conditions.weather,
                  conditions.time == 3 ? 0 : 1, wide}];
    if (picture == nullptr)
    {
        const SkyCover cover = SkyCoverOf(conditions);
        picture = std::make_unique<RepeatedDataFile>(FormatBmp(
            wide ? LoadingBackground(640, 480, cover) : LoadingBackground(320, 240, cover)));
    }
    return *picture;
}
} // namespace

std::vector<fs::path> WriteStageSky(const fs::path& dir, const std::string& stem,
                                    const StageConditions& conditions)
{
    std::vector<fs::path> files;
    WriteImageFile(dir / (stem + ".hzn"), FormatC3d(HorizonScene(SkyCoverOf(conditions))));
    files.push_back(dir / (stem + ".hzn"));
    for (const auto& [extension, wide] :
         {std::pair<const char*, bool>{".LOA", true}, {".LOL", false}})
    {
        LoadingPictureFile(conditions, wide).Write(dir / (stem + extension));
        files.push_back(dir / (stem + extension));
    }
    return files;
}

std::vector<fs::path> WriteStageFolder(const fs::path& dir, const std::string& stem,
                                       const StageRoad& road, const StageConditions& conditions)
{
    std::vector<fs::path> files = WriteStage(dir, stem, road).All();
    const auto add = [&](const std::string& extension, const std::vector<uint8_t>& bytes)
    {
        WriteImageFile(dir / (stem + extension), bytes);
        files.push_back(dir / (stem + extension));
    };
    add(".ars", FormatHorizonRecord(DemoHorizonRecord()));
    add(".anm", FormatAnimations(DemoAnimations()));
    // The surfaces the road and the verges carry, and no scripted moving objects.
    add(".srf", road.Surfaces());
    add(".shp", FormatSunRecord(DemoSun()));
    add(".moj", {});
    add(".cat", FormatCatsEyes(CatsEyesAlong(road)));
    for (int d = 0; d < kCatsEyeDifficulties; ++d)
        add(std::string(1, kCatsEyeTimesLetters[d]) + ".cjp",
            FormatCatsEyeTimes(CatsEyeTimesFor(road, d)));
    add(".tsc", FormatTrackCameras(TrackCamerasAlong(road)));
    // The sky the stage's conditions name, over the demo sky its stage files were written with,
    // and the loading pictures under it.
    for (fs::path& file : WriteStageSky(dir, stem, conditions))
        if (file.extension() != ".hzn")
            files.push_back(std::move(file));
    return files;
}

void MakeDirectory(InstallSummary& summary, const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw Error("cannot create directory " + dir.string() + ": " +
                    (ec ? ec.message() : "a file of that name is in the way"));
    summary.directories.push_back(dir);
}

fs::path WriteDemoCountryStage(InstallSummary& summary, const fs::path& gameDir, int stage)
{
    const std::string stem = "NZ" + std::to_string(stage);
    const fs::path dir = gameDir / "NZ" / std::to_string(stage);
    MakeDirectory(summary, gameDir / "NZ");
    MakeDirectory(summary, dir);
    for (fs::path& file : WriteStageFolder(dir, stem, DemoRoad(), CountryStageConditions(0, stage)))
        summary.files.push_back(std::move(file));
    return dir;
}

namespace
{
// The rows of a loading screen of the given height where the game prints the title, draws the
// separator line and the bar (from its top to its end, not included) and prints the data.
struct LoadingRows
{
    int title = 0, line = 0, barTop = 0, barEnd = 0, data = 0;
};

LoadingRows LoadingRowsOf(int height)
{
    const auto at = [height](int thousandths)
    { return static_cast<int>((static_cast<int64_t>(65536) * thousandths / 1000 * height) >> 16); };
    LoadingRows rows;
    rows.title = at(421);
    rows.line = height * 205 / 480;
    rows.barTop = height < 384 ? 106 : height * 216 / 480;
    rows.barEnd = rows.barTop + height * 13 / 480;
    rows.data = at(488);
    return rows;
}

FontStyle LoadingTitleStyle(int height)
{
    // The game prints the title from its row down, draws the separator line a few rows below
    // that and the bar under it: the title's ink stands between the line and the bar, in the
    // built-in glyphs where they fit there and in the five-row set where they do not; on the
    // smallest screen, with no room there for either, between the bar and the data.
    const LoadingRows rows = LoadingRowsOf(height);
    FontStyle style{1, {250, 210, 60}, false};
    int first = rows.line + 1, end = rows.barTop;
    if (end - first < font8x8::kGlyphSize)
    {
        style.glyphs = GlyphSet::Small;
        if (end - first < kSmallGlyphRows)
            first = rows.barEnd, end = rows.data;
    }
    const int inkRows = style.glyphs == GlyphSet::Small ? kSmallGlyphRows : font8x8::kGlyphSize;
    if (end - first < inkRows)
        throw Error("the loading screen's title has no room at a height of " +
                    std::to_string(height));
    style.topRows = first + (end - first - inkRows) / 2 - rows.title;
    return style;
}
} // namespace

void WriteLoadingFonts(InstallSummary& summary, const fs::path& fonts)
{
    MakeDirectory(summary, fonts);
    // The data grows with the screen: 1, 1, 2 and 2 times the built-in size. The title takes the
    // rows its screen leaves it (LoadingTitleStyle) and stands out by its colour.
    int scale = 1;
    for (const char* size : kLoadingFontSizes)
    {
        MakeDirectory(summary, fonts / size);
        const int height = std::stoi(size) * 3 / 4;
        for (const auto& [name, style] :
             {std::pair<const char*, FontStyle>{"Title.fon", LoadingTitleStyle(height)},
              {"Data.fon", {scale, {224, 224, 224}, false}}})
        {
            WriteImageFile(fonts / size / name, FormatFont(style));
            summary.files.push_back(fonts / size / name);
        }
        if (std::string(size) == "512")
            ++scale;
    }
}

std::vector<std::string> PlaceholderTexts(TextSet set, int language, int count)
{
    if (language < 0 || language >= kLanguageCount)
        throw Error("no language number " + std::to_string(language));
    const char* word = set == TextSet::Game ? kGameWords[language] : kFrontEndWords[language];
    std::vector<std::string> texts;
    for (int n = 0; n < count; ++n)
        texts.push_back(std::string(word) + " " + std::to_string(n));
    return texts;
}

InstallSummary InstallDemo(const fs::path& dir, const InstallOptions& options)
{
    InstallSummary summary;
    summary.root = AbsoluteDirectory(dir);
    const fs::path driveC = summary.root / "c";
    const fs::path disc = summary.root / "disc";
    // Made before the stages' writers start, and ended after they have stopped.
    const CompressedDataFiles compressed(kInstallGzipLevel);

    // The countries' stages are written on threads of their own meanwhile.
    std::optional<CountryStagesWriter> stages;
    if (options.countryStages)
        stages.emplace(disc / "game");
    MakeDirectory(summary, driveC / "Dezor" / "save");
    WriteSoundsAndMovies(summary, disc);
    WriteTextSet(summary, disc / "game", TextSet::Game);
    WriteTextSet(summary, disc / "new_fe", TextSet::FrontEnd);
    WriteFrontEndFonts(summary, disc / "new_fe");
    WriteFrontEndBackdrop(summary, disc / "new_fe");
    WriteFrontEndArt(summary, disc / "new_fe");
    WriteGameImages(summary, disc / "game");
    // The end-of-stage screens' rally flags and car makers' badges.
    WriteEndStageLogos(summary, disc / "game");
    WriteOsdImages(summary, disc / "game");
    WriteDemoStageFiles(summary, disc / "game");
    WriteGameStageFiles(summary, disc / "game");
    WriteResultFonts(summary, disc / "game");
    WriteStartScreens(summary, driveC / "Dezor");
    WriteCarModels(summary, driveC / "Dezor");
    WriteInteriorModels(summary, disc / "game");
    WriteStageClock(summary, driveC / "Dezor", disc / "game");
    WriteEndStageSpeech(summary, disc / "game");
    WritePauseMenuSounds(summary, disc / "game");
    WriteEngineSounds(summary, disc / "game");
    WriteCoDriverSpeech(summary, disc / "game");
    WriteCrashSounds(summary, disc / "game");
    WriteGroundSounds(summary, disc / "game");
    // The wheels' particle images.
    WriteEffectImages(summary, disc / "game");
    WriteMuddyCarData(summary, disc / "game");
    WriteSkyImages(summary, disc / "game");
    WriteStagePalettes(summary, driveC / "Dezor", disc / "game");
    // The welcome screen's sets, which the congratulations screen before a podium reads too.
    WriteWelcomeSets(summary, disc / "game");
    // The set-up and repair screen: its folder, its palette and its music.
    WriteSetupScreen(summary, driveC / "Dezor", disc / "game", disc / "music");
    WriteAttractFiles(summary, driveC / "Dezor", disc / "game");
    WriteSuperSpecialStage(summary, disc / "game");
    WritePodiumStage(summary, disc / "game");
    // The rally school's lessons, pans, key help and loading screen.
    WriteSchoolFiles(summary, disc / "game");
    // The school's own front end: its menus, pages, sounds and commentaries, and its movies.
    WriteSchoolFront(summary, disc / "game", disc / "movies");
    WriteSchoolSpeech(summary, disc / "game");
    if (stages)
    {
        stages->Finish(summary);
        // Greece's first stage, laid in the surfaces the wheels' effects show.
        WriteSurfacesStage(summary, disc / "game");
    }

    RegistryModel registry;
    registry.Set(kDrivesSection, "C", driveC.string());
    registry.Set(kDrivesSection, "D", disc.string());
    registry.Set(kGameKey, "CDPath", "D:");
    registry.Set(kGameKey, "HDPath", "C:\\Dezor");
    registry.Set(kGameKey, "WAVPath", "D:\\music");
    registry.Set(kGameKey, "AVIPath", "D:\\movies");
    registry.Set(kGameKey, "Language", "ENGLISH");
    registry.Set(kGameKey, "Hardware", "5");
    summary.registryFile = summary.root / "registry.ini";
    // The game key is the player's to edit (Language, Hardware): an existing file keeps its
    // values and gains only those it lacks. The drive map always names this installation.
    if (fs::exists(summary.registryFile))
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(summary.registryFile);
        RegistryModel kept = ParseRegistry(std::string(bytes.begin(), bytes.end()));
        for (const RegistrySection& section : registry.sections)
            for (const RegistryValue& value : section.values)
                if (section.name == kDrivesSection || !kept.Has(section.name, value.name))
                    kept.Set(section.name, value.name, value.value);
        registry = kept;
    }
    WriteRegistryFile(summary.registryFile, registry);
    summary.files.push_back(summary.registryFile);
    return summary;
}

} // namespace datakit
