/*
 * Runs the championship, rally and time-trial setup menus, which share one item set: players, two
 * cars with gearboxes, country and OK. Entering picks a layout, writes the mode into the game
 * record, decides how many countries to offer, loads each item's value from the record, and starts
 * the items swinging in and the info panel sliding in. The shared handler steps both and turns the
 * keys on when the swings report done. Leave swings the items out and writes the chosen values
 * back. The item drawers run in the frame and set which items show and whether OK may be taken,
 * through state the tick and the frame share.
 */
#include "frontend/setupmenus.h"

#include <atomic>

#include "engine/common/dk_text.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/display/dk_surf.h"
#include "frontend/menutree.h"
#include "frontend/nameentry.h"
#include "frontend/screenwipe.h"
#include "game/data/gameinfo.h"

namespace
{

// One in 16.16.
constexpr int32_t kOne = 0x10000;
// The packed record bytes hold the mode in the low two bits of uMode. The country is in the low
// nibble of uSelection and the stages in its high nibble. uPlayers holds the players value in its
// low three bits, the secret-country flag at 0x08 and the second-mode flag at 0x10. uCarType holds
// the car type in its low nibble and the gearbox at 0x10.
constexpr uint8_t kModeBits = 0x03;
constexpr uint8_t kCountryBits = 0x0F;
constexpr uint8_t kStageBits = 0xF0;
constexpr uint8_t kPlayersBits = 0x07;
constexpr uint8_t kSecretCountryBit = 0x08;
constexpr uint8_t kSecondModeBit = 0x10;
constexpr uint8_t kCarTypeBits = 0x0F;
constexpr uint8_t kGearboxBit = 0x10;
// Countries 8 and 9 are the super-special and secret entries, which gives ten entries in all.
constexpr int kSuperSpecialCountry = 8;
constexpr int kSecretCountry = 9;
constexpr int kMostCountries = 10;
constexpr int kSetupWipeTicks = 15;
constexpr int kChequeredFlag = 9;
constexpr int kPanelStyle = 17;
constexpr int kItemJustification = 17;

void DrawChampionshipBackground(DK_MENU* pMenu);
void DrawRallyBackground(DK_MENU* pMenu);
void DrawTimeTrialBackground(DK_MENU* pMenu);

// The cars stand 5.5 units in front of the camera, rendered into their badge's rectangle, where
// a car of 4 units is about 130 pixels long.
constexpr CarPlacement kCarPlacement = {{0, 0, 5 * kOne + kOne / 2}, {0, 0, 0}};

// nDelay fills both of the last two fields, the first field is always zero, and nLeave defaults to
// zero.
constexpr ItemSwing Swing(int32_t nRest, int32_t nDelay, int32_t nLeave = 0)
{
    return ItemSwing{0, nRest, nLeave, nDelay, nDelay};
}

constexpr SetupLayout kChampionshipLayout = {
    {Swing(0, 0), Swing(1365, 0, 2048), Swing(1285, 2), Swing(0, 0), Swing(0, 0), Swing(1137, 0),
     Swing(1206, 4, 2048)},
    {Frontend_Fraction(1.058), Frontend_Fraction(-0.865)},
    kPanelStyle,
    kItemJustification,
    DrawChampionshipBackground,
    {308, 64, CAR_LOGO_WIDTH, CAR_LOGO_HEIGHT},
    kCarPlacement,
};
// The rests fall from 938 to 409 and the delays step down by 2 from 12 to 0, so the seven slots
// move in a staggered order.
constexpr ItemSwing kArcSwings[SETUP_SLOTS] = {Swing(938, 12), Swing(860, 10), Swing(798, 8),
                                               Swing(716, 6),  Swing(648, 4),  Swing(557, 2),
                                               Swing(409, 0)};
// The rally and time-trial layouts differ only in their heading drawer.
constexpr SetupLayout kRallyLayout = {
    {kArcSwings[0], kArcSwings[1], kArcSwings[2], kArcSwings[3], kArcSwings[4], kArcSwings[5],
     kArcSwings[6]},
    {Frontend_Fraction(0.872), Frontend_Fraction(0.625)},
    kPanelStyle,
    kItemJustification,
    DrawRallyBackground,
    {272, 300, CAR_LOGO_WIDTH, CAR_LOGO_HEIGHT},
    kCarPlacement,
};
constexpr SetupLayout kTimeTrialLayout = {
    {kArcSwings[0], kArcSwings[1], kArcSwings[2], kArcSwings[3], kArcSwings[4], kArcSwings[5],
     kArcSwings[6]},
    {Frontend_Fraction(0.872), Frontend_Fraction(0.625)},
    kPanelStyle,
    kItemJustification,
    DrawTimeTrialBackground,
    {272, 300, CAR_LOGO_WIDTH, CAR_LOGO_HEIGHT},
    kCarPlacement,
};

struct CountryTexts
{
    int nName;
    int nInfo;
};
// The array is indexed by country number: each entry holds the text ids of the name and of the
// info panel's body.
constexpr CountryTexts kCountries[kMostCountries] = {{34, 106}, {35, 107}, {36, 108}, {37, 109},
                                                     {38, 110}, {39, 111}, {40, 112}, {41, 113},
                                                     {42, 114}, {201, 202}};
constexpr int kTextCountryClosed = 140;

struct PlayersRow
{
    int nText;
    bool boSecondCarSelectable;
    bool boShowSecondCarAndCountry;
    bool boTwoPlayers;
    int nPicture;
};
// The array is indexed by the players item's value. Values 4 and 5 hide the second car and the
// country and are not two-player games. Value 0 shows them, but its second car cannot be chosen.
constexpr PlayersRow kPlayersRows[SETUP_PLAYER_VALUES] = {
    {27, false, true, false, 0}, {139, true, true, true, 1},    {138, true, true, true, 1},
    {177, true, true, true, 1},  {181, false, false, false, 2}, {182, false, false, false, 3}};
constexpr int kTextPlayersHeading = 31;
constexpr int kTextPlayersBody = 32;
constexpr int kTextOk = 24;
// The array is indexed by mode and then difficulty. Its last row gives the same text whatever the
// difficulty.
constexpr int kOkTexts[3][3] = {{171, 172, 173}, {174, 175, 176}, {33, 33, 33}};

// --- State: the tick writes, the frame reads.

const SetupLayout* gpLayout = &kRallyLayout;
// The swing steps write the item positions here, and SetupMenus_GetItemPosition reads them.
ItemSwingRecord gaSlots[SETUP_SLOTS] = {};
uint8_t guPanelWipe = 0;
// Car types in list order, as CarSelect_BuildCarList fills them. Only the first gnCarListLength
// entries count.
int ganCarList[CAR_TYPES] = {};
std::atomic<int> gnCarListLength{0};
// The number of countries the country item offers. It stays 8 until Enter decides.
std::atomic<int> gnCountryCount{8};
// The country drawer clears this during a frame, and the OK drawer reads it and sets it again in
// one step. A block therefore reaches an OK drawn later in the same frame, and otherwise reaches
// the next frame's OK.
std::atomic<bool> gboOkAllowed{true};
std::atomic<bool> gboTwoPlayers{false};

int Mode()
{
    return pGameInfo->uMode & kModeBits;
}

int HalfOpenedCountries()
{
    // The low nibble of the same byte whose high nibble OpenedCountries reads.
    return GameInfo_GetByte(42) & 0x0F;
}

int OpenedCountries()
{
    return GameInfo_GetByte(42) >> 4;
}

int SuperSpecialStages()
{
    // Three bits above the lowest, so the value runs from 0 to 7.
    return (GameInfo_GetByte(43) >> 1) & 7;
}

bool SecretStagesOpen()
{
    // True when any of the byte's high four bits is set.
    return (GameInfo_GetByte(47) & 0xF0) != 0;
}

// Item ids without a slot give -1; such items have no position and DrawItem skips them.
int SlotOfId(int32_t nId)
{
    switch (nId)
    {
        case SETUP_ID_PLAYERS:
            return SETUP_SLOT_PLAYERS;
        case SETUP_ID_CAR_1:
            return SETUP_SLOT_CAR_1;
        case SETUP_ID_GEARBOX_1:
            return SETUP_SLOT_GEARBOX_1;
        case SETUP_ID_CAR_2:
            return SETUP_SLOT_CAR_2;
        case SETUP_ID_GEARBOX_2:
            return SETUP_SLOT_GEARBOX_2;
        case SETUP_ID_COUNTRY:
            return SETUP_SLOT_COUNTRY;
        case SETUP_ID_OK:
            return SETUP_SLOT_OK;
        default:
            return -1;
    }
}

// The list position of a car type, 0 when the list lacks it.
int32_t ListPosition(int nType)
{
    // For example, with the list {3, 1, 5}, type 5 gives position 2 and type 7 gives 0.
    const int n = gnCarListLength.load();
    for (int i = 0; i < n; ++i)
        if (ganCarList[i] == nType)
            return i;
    return 0;
}

// A car item's value: the player's car, or the first car of the list that may be taken when
// that one may not; left as it is when none may.
void SetCarItem(DK_MENU* pMenu, int32_t nCarId, int32_t nGearboxId, const PlayerInfo& player)
{
    DK_MENU_ITEM* pCar = DkMenu_GetItem(pMenu, nCarId);
    DK_MENU_ITEM* pGearbox = DkMenu_GetItem(pMenu, nGearboxId);
    const int n = gnCarListLength.load();
    if (pCar != nullptr)
    {
        // The count is the list's length, so the item cycles only through listed cars.
        pCar->nValueCount = n;
        pCar->nValue = ListPosition(player.uCarType & kCarTypeBits);
        if (!CarSelect_IsCarAvailable(ganCarList[pCar->nValue]))
            for (int i = 0; i < n; ++i)
                if (CarSelect_IsCarAvailable(ganCarList[i]))
                {
                    pCar->nValue = i;
                    break;
                }
    }
    if (pGearbox != nullptr)
        pGearbox->nValue = (player.uCarType & kGearboxBit) ? 1 : 0;
}

void ShowPlayersChoice(DK_MENU* pMenu, int32_t nPlayers)
{
    // A value out of range falls back to the first row. The second car and its gearbox share their
    // flags, and the country is enabled exactly when it is shown.
    const PlayersRow& row =
        kPlayersRows[nPlayers >= 0 && nPlayers < SETUP_PLAYER_VALUES ? nPlayers : 0];
    for (int32_t nId : {SETUP_ID_CAR_2, SETUP_ID_GEARBOX_2})
    {
        DkMenu_SetItemDisplayed(pMenu, nId, row.boShowSecondCarAndCountry ? 1 : 0);
        DkMenu_SetItemEnabled(pMenu, nId, row.boSecondCarSelectable ? 1 : 0);
    }
    DkMenu_SetItemDisplayed(pMenu, SETUP_ID_COUNTRY, row.boShowSecondCarAndCountry ? 1 : 0);
    DkMenu_SetItemEnabled(pMenu, SETUP_ID_COUNTRY, row.boShowSecondCarAndCountry ? 1 : 0);
    gboTwoPlayers = row.boTwoPlayers;
}

// The order matters. The players item is loaded first so that visibility is set, and the car list
// is built before the car items, whose positions index it. The country count is capped outside
// time trial: in a rally a count of 10 becomes 9, so a stored country 9 falls back to 0.
void CommonSetUp(DK_MENU* pMenu)
{
    if (DK_MENU_ITEM* pPlayers = DkMenu_GetItem(pMenu, SETUP_ID_PLAYERS))
    {
        const int32_t nPlayers = pGameInfo->uPlayers & kPlayersBits;
        // A stored value past the item's count falls back to 0.
        pPlayers->nValue = nPlayers < pPlayers->nValueCount ? nPlayers : 0;
        ShowPlayersChoice(pMenu, pPlayers->nValue);
    }
    gnCarListLength = CarSelect_BuildCarList(ganCarList);
    SetCarItem(pMenu, SETUP_ID_CAR_1, SETUP_ID_GEARBOX_1, pGameInfo->aPlayers[0]);
    SetCarItem(pMenu, SETUP_ID_CAR_2, SETUP_ID_GEARBOX_2, pGameInfo->aPlayers[1]);
    if (DK_MENU_ITEM* pCountry = DkMenu_GetItem(pMenu, SETUP_ID_COUNTRY))
    {
        const int nCountry = pGameInfo->uSelection & kCountryBits;
        int nCount = gnCountryCount.load();
        // The rally never offers the secret stages.
        if (Mode() != GAME_MODE_TIME_TRIAL && nCount == kMostCountries)
            nCount = kMostCountries - 1;
        pCountry->nValueCount = nCount;
        pCountry->nValue = nCountry < nCount ? nCountry : 0;
    }
    Frontend_StartItemSwings(&gFrontendArc, gpLayout->aSwings, gaSlots, SETUP_SLOTS, TRUE);
    // The panel's offset runs from kOne down to 0, which slides it in from one screen to the right
    // of its anchor. The keys stay off until the handler sees the swings finish.
    DkStartWipe(&guPanelWipe, DKWIPE_DECELERATE, kSetupWipeTicks, 0, kOne, 0, FALSE);
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

DK_MENU* Enter(DK_MENU* pMenu, const SetupLayout* pLayout, int nMode)
{
    // The layout is set first because CommonSetUp's swings and the drawers read gpLayout. The
    // panel starts at anchor + kOne, the same place the wipe starts from, so it does not jump on
    // the first tick.
    gpLayout = pLayout;
    gFrontendInfoPanel = FrontendPoint{pLayout->Anchor.xX + kOne, pLayout->Anchor.xY};
    CarSelect_SetCarView(&pLayout->CarView, &pLayout->Car);
    Frontend_ForgetLastFlag();
    CarSelect_ForgetLastCar();
    // Only the mode bits are replaced; the other bits of uMode are kept.
    pGameInfo->uMode = static_cast<uint8_t>((pGameInfo->uMode & ~kModeBits) | nMode);
    switch (nMode)
    {
        case GAME_MODE_CHAMPIONSHIP:
            // The championship clears the stage choice and leaves the country count as it was.
            pGameInfo->uSelection &= ~kStageBits;
            break;
        case GAME_MODE_RALLY:
            // The rally offers 10 countries when more than four super-special stages are set, and
            // otherwise 8. CommonSetUp then cuts 10 to 9.
            gnCountryCount = SuperSpecialStages() > 4 ? kMostCountries : 8;
            break;
        default:
            // Time trial offers 8 countries with no super-special stages, 10 once the secret
            // stages are open, and 9 otherwise.
            gnCountryCount = SuperSpecialStages() == 0 ? 8
                             : SecretStagesOpen()      ? kMostCountries
                                                       : 9;
            break;
    }
    CommonSetUp(pMenu);
    return pMenu;
}

void DrawHeading(DK_MENU* pMenu, int nText, int32_t xX, int32_t xY, int nJustification)
{
    Frontend_DrawFadedHeading(pMenu, xX, xY, DkGetText(nText), nJustification);
}

void DrawChampionshipBackground(DK_MENU* pMenu)
{
    DrawHeading(pMenu, 0, Frontend_Fraction(1.775), Frontend_Fraction(-0.95), 19);
}

void DrawRallyBackground(DK_MENU* pMenu)
{
    DrawHeading(pMenu, 1, Frontend_Fraction(1.575), Frontend_Fraction(0.975), 51);
}

void DrawTimeTrialBackground(DK_MENU* pMenu)
{
    DrawHeading(pMenu, 120, Frontend_Fraction(1.575), Frontend_Fraction(0.975), 51);
}

void DrawItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, const char* pszText, BOOL boCurrent)
{
    int32_t xX = 0, xY = 0;
    if (SetupMenus_GetItemPosition(pItem, &xX, &xY))
        Frontend_DrawMenuItem(pMenu, pItem, xX, xY, pszText, boCurrent, gpLayout->nJustification,
                              FALSE, TRUE);
}

BOOL PicturesNearPanel()
{
    return SetupMenus_PicturesNearPanelOf(gpLayout);
}

// A picture beside the info panel, where the car's badge stands.
void DrawBesidePanel(DK_SURFACE* pPicture)
{
    if (pPicture == nullptr || d2d == nullptr)
        return;
    int nX = 0, nY = 0;
    Frontend_GetInfoPanelPixels(&nX, &nY);
    // Otherwise the picture goes 0.225 of the width to the right: Frontend_Fraction(0.225) is
    // 14746, which gives 144 pixels at a width of 640.
    nX += PicturesNearPanel() ? 278 : Frontend_Pixels(Frontend_Fraction(0.225), d2d->nWidth);
    DkBlitSurfaceAt(pPicture, nX, nY, nullptr, 0);
}

void DrawPanel(const char* pszHeading, const char* pszBody)
{
    Frontend_DrawInfoPanel(gFrontendInfoPanel.xX, gFrontendInfoPanel.xY, gpLayout->nPanelStyle,
                           nullptr, nullptr, pszHeading, pszBody);
}

} // namespace

// --- Entering, the tick, leaving

DK_MENU* ChampionshipSetupMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return Enter(pMenu, &kChampionshipLayout, GAME_MODE_CHAMPIONSHIP);
}

DK_MENU* RallySetupMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return Enter(pMenu, &kRallyLayout, GAME_MODE_RALLY);
}

DK_MENU* TimeTrialSetupMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return Enter(pMenu, &kTimeTrialLayout, GAME_MODE_TIME_TRIAL);
}

// All three menus use this handler. The panel's x follows the wipe, and the keys go on for every
// tick on which the swings report done.
void ChampionshipSetupMenu_Handler(DK_MENU* pMenu)
{
    if (DkIsWipeRunning(&guPanelWipe))
        gFrontendInfoPanel =
            FrontendPoint{gpLayout->Anchor.xX + DkStepWipe(guPanelWipe), gpLayout->Anchor.xY};
    if (Frontend_StepItemSwings(&gFrontendArc, gaSlots, SETUP_SLOTS))
        DkMenu_SetKeyFlags(pMenu, 1, 1, 1, 1);
}

void SetupMenus_Handler(DK_MENU* pMenu)
{
    ChampionshipSetupMenu_Handler(pMenu);
}

void SetupMenus_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    // The items swing out, and the panel accelerates from offset 0 to one screen right, before the
    // values are written back.
    Frontend_StartItemSwings(&gFrontendArc, gpLayout->aSwings, gaSlots, SETUP_SLOTS, FALSE);
    DkStartWipe(&guPanelWipe, DKWIPE_ACCELERATE, kSetupWipeTicks, 0, 0, kOne, FALSE);
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);

    const auto value = [pMenu](int32_t nId) { return DkMenu_GetItemValue(pMenu, nId); };
    // Only the type and gearbox bits are replaced. A position outside the list (-1) keeps the
    // player's old type.
    const auto setCar = [](PlayerInfo& player, int32_t nPosition, int32_t nGearbox)
    {
        const int nType = SetupMenus_GetListedCar(nPosition);
        uint8_t uCar = player.uCarType & static_cast<uint8_t>(~(kCarTypeBits | kGearboxBit));
        if (nType >= 0)
            uCar |= static_cast<uint8_t>(nType);
        else
            uCar |= player.uCarType & kCarTypeBits;
        player.uCarType = static_cast<uint8_t>(uCar | (nGearbox != 0 ? kGearboxBit : 0));
    };
    int nCountry = 0;
    uint8_t uPlayers = 0;
    // The championship keeps only the first player's car, and writes players value 0 and country
    // 0.
    if (Mode() == GAME_MODE_CHAMPIONSHIP)
        setCar(pGameInfo->aPlayers[0], value(SETUP_ID_CAR_1), value(SETUP_ID_GEARBOX_1));
    else
    {
        uPlayers = static_cast<uint8_t>(value(SETUP_ID_PLAYERS) & kPlayersBits);
        setCar(pGameInfo->aPlayers[0], value(SETUP_ID_CAR_1), value(SETUP_ID_GEARBOX_1));
        setCar(pGameInfo->aPlayers[1], value(SETUP_ID_CAR_2), value(SETUP_ID_GEARBOX_2));
        nCountry = value(SETUP_ID_COUNTRY) & kCountryBits;
    }
    pGameInfo->uSelection =
        static_cast<uint8_t>((pGameInfo->uSelection & ~kCountryBits) | nCountry);
    uint8_t uByte = static_cast<uint8_t>(
        (pGameInfo->uPlayers & ~(kPlayersBits | kSecretCountryBit | kSecondModeBit)) | uPlayers);
    // Country 8 sets the second-mode flag; country 9 sets both it and the secret-country flag.
    if (nCountry == kSuperSpecialCountry || nCountry == kSecretCountry)
        uByte |= kSecondModeBit;
    if (nCountry == kSecretCountry)
        uByte |= kSecretCountryBit;
    pGameInfo->uPlayers = uByte;
    NameEntry_StartAtFirstPlayer();
    // Cleared so that no two-player choice lingers until the players item is drawn again.
    gboTwoPlayers = false;
}

void SetupMenus_Exit(DK_MENU* pMenu)
{
    Frontend_StopItemSwings(&gFrontendArc, gpLayout->aSwings, gaSlots, SETUP_SLOTS);
    DkStopWipe(&guPanelWipe);
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

// --- Drawing

void ChampionshipSetupMenu_Draw(DK_MENU* pMenu)
{
    DrawChampionshipBackground(pMenu);
}

void RallySetupMenu_Draw(DK_MENU* pMenu)
{
    DrawRallyBackground(pMenu);
}

void TimeTrialSetupMenu_Draw(DK_MENU* pMenu)
{
    DrawTimeTrialBackground(pMenu);
}

// Drawing also sets which of the other items show, from the current value, so a new players value
// takes effect on the next draw. The panel and the picture appear only for the current item.
void SetupMenus_DrawPlayersItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent)
{
    const int32_t nPlayers =
        pItem->nValue >= 0 && pItem->nValue < SETUP_PLAYER_VALUES ? pItem->nValue : 0;
    ShowPlayersChoice(pMenu, nPlayers);
    const PlayersRow& row = kPlayersRows[nPlayers];
    DrawItem(pMenu, pItem, DkGetText(row.nText), boCurrent);
    if (!boCurrent)
        return;
    DrawPanel(DkGetText(kTextPlayersHeading), DkGetText(kTextPlayersBody));
    DrawBesidePanel(gFrontendSprites.apPlayers[row.nPicture]);
}

void SetupMenus_DrawCountryItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent)
{
    // A value with no country name draws nothing.
    const int nCountry = pItem->nValue;
    const int nName = SetupMenus_GetCountryNameText(nCountry);
    if (nName < 0)
        return;
    const BOOL boAvailable = SetupMenus_IsCountryAvailable(nCountry);
    // An enabled country that is not available blocks OK for this frame.
    if (pItem->uEnabled && !boAvailable)
        SetupMenus_BlockOk();
    DrawItem(pMenu, pItem, DkGetText(nName), boCurrent);
    if (!boCurrent)
        return;
    DrawPanel(DkGetText(nName),
              DkGetText(boAvailable ? kCountries[nCountry].nInfo : kTextCountryClosed));
    Frontend_DrawFlag(Frontend_GetFlagForCountry(nCountry), PicturesNearPanel());
}

void SetupMenus_DrawOkItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent)
{
    // The exchange sets the flag back to true, so a block lasts for one OK draw.
    pItem->uEnabled = gboOkAllowed.exchange(true) ? 1 : 0;
    DrawItem(pMenu, pItem, DkGetText(kTextOk), boCurrent);
    if (!boCurrent)
        return;
    const int nDifficulty = GameInfo_GetDifficulty(pGameInfo);
    const int nMode = Mode();
    // A mode or difficulty of 3 or more gets the last row's text.
    const int nBody = nMode < 3 && nDifficulty < 3 ? kOkTexts[nMode][nDifficulty] : kOkTexts[2][0];
    DrawPanel(DkGetText(kTextOk), DkGetText(nBody));
    Frontend_DrawFlag(kChequeredFlag, PicturesNearPanel());
}

// --- What the other screens ask

const SetupLayout* SetupMenus_GetLayoutOf(int nMode)
{
    // Any other mode gets the rally layout.
    switch (nMode)
    {
        case GAME_MODE_CHAMPIONSHIP:
            return &kChampionshipLayout;
        case GAME_MODE_TIME_TRIAL:
            return &kTimeTrialLayout;
        default:
            return &kRallyLayout;
    }
}

const SetupLayout* SetupMenus_GetLayout(void)
{
    return gpLayout;
}

// When FALSE is returned, the outputs are untouched.
BOOL SetupMenus_GetItemPosition(const DK_MENU_ITEM* pItem, int32_t* pxX, int32_t* pxY)
{
    const int nSlot = pItem != nullptr ? SlotOfId(pItem->nId) : -1;
    if (nSlot < 0)
        return FALSE;
    *pxX = gaSlots[nSlot].xX;
    *pxY = gaSlots[nSlot].xY;
    return TRUE;
}

int SetupMenus_GetListedCar(int nPosition)
{
    return nPosition >= 0 && nPosition < gnCarListLength.load() ? ganCarList[nPosition] : -1;
}

void SetupMenus_BlockOk(void)
{
    gboOkAllowed = false;
}

int SetupMenus_GetCountryCount(void)
{
    return gnCountryCount.load();
}

// In time trial, countries 0 to 3 are always open, 8 and 9 open with any super-special stage, and
// any country below either count is open. Otherwise country 8 needs more than four super-special
// stages, and the others need to lie below the opened count, or below the half-opened count at
// difficulty 0. For example, with 2 opened and 5 half-opened, country 3 is open only at difficulty
// 0.
BOOL SetupMenus_IsCountryAvailable(int nCountry)
{
    if (nCountry < 0 || nCountry >= kMostCountries)
        return FALSE;
    const bool boBelowOpened = nCountry < OpenedCountries();
    const bool boBelowHalfOpened = nCountry < HalfOpenedCountries();
    if (Mode() == GAME_MODE_TIME_TRIAL)
        return nCountry <= 3 ||
               ((nCountry == kSuperSpecialCountry || nCountry == kSecretCountry) &&
                SuperSpecialStages() > 0) ||
               boBelowHalfOpened || boBelowOpened;
    return (nCountry == kSuperSpecialCountry && SuperSpecialStages() > 4) || boBelowOpened ||
           (GameInfo_GetDifficulty(pGameInfo) == 0 && boBelowHalfOpened);
}

BOOL SetupMenus_IsTwoPlayers(void)
{
    return gboTwoPlayers.load() ? TRUE : FALSE;
}

int SetupMenus_GetCountryNameText(int nCountry)
{
    return nCountry >= 0 && nCountry < kMostCountries ? kCountries[nCountry].nName : -1;
}

BOOL SetupMenus_IsOkAllowed(void)
{
    return gboOkAllowed.load() ? TRUE : FALSE;
}

void SetupMenus_ResetForTests(void)
{
    gpLayout = &kRallyLayout;
    for (ItemSwingRecord& slot : gaSlots)
        slot = ItemSwingRecord{};
    guPanelWipe = 0;
    gnCarListLength = 0;
    gnCountryCount = 8;
    gboOkAllowed = true;
    gboTwoPlayers = false;
}

// kPanelStyle is 17, whose low nibble is 1, so all three layouts here give FALSE.
BOOL SetupMenus_PicturesNearPanelOf(const SetupLayout* pLayout)
{
    // Further right of a wide panel, just right of a narrow one, whose text column starts where
    // a picture placed further right would lie over it.
    return pLayout != nullptr && (pLayout->nPanelStyle & 0x0F) != 1 ? TRUE : FALSE;
}
