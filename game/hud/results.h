// The results of a stage: the sixteen entrants of the field ranked by the stage's time, by the
// rally total and by championship points (won at the end of each rally, rally wins breaking
// ties), each local player's three places, the stage record beside the players' splits in the
// single-stage mode, and in network play the session's players by stage time and rally total.
// Built once a stage when the end-of-stage screens begin; read by those screens, the spoken
// comments, the podium and the car loader's position queries.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

#define RESULT_ROWS 16
#define RESULT_RALLIES 8
// A row's entrant byte: the entrant (0-15), or for a local player the player (0 or 1) with
// RESULT_LOCAL set.
#define RESULT_WHO_MASK 0x1F
#define RESULT_LOCAL 0x20

struct ResultRow
{
    uint32_t uTime; // hundredths; -2 (as unsigned) out of the rally
    uint8_t uWho;
};

struct ChampionshipRow
{
    uint8_t aPoints[RESULT_RALLIES]; // rallies 0 to the current one, the rest 0
    uint8_t uTotal;                  // bit 0 a local player, bits 1-7 the points total
    uint8_t uWho;                    // the entrant, or the local player
};

// The single-stage mode's comparison: the record's row, then each local player's.
#define RESULT_RECORD_NAME_SIZE 13
#define RESULT_SPLITS 7
struct RecordRow
{
    char szName[RESULT_RECORD_NAME_SIZE];
    uint32_t auSplit[RESULT_SPLITS];
    uint32_t uTotal;
};

// A network table's row: the player's record, the time shown and the player's stage wins.
#define RESULT_NET_ROWS 8
struct NetResultRow
{
    const uint8_t* pPlayer;
    uint32_t uTime;
    int32_t nWins;
};

// The stage's times by entrant, and the three tables in place order.
extern uint32_t gauStageTimes[RESULT_ROWS];
extern ResultRow gaStageResult[RESULT_ROWS];
extern ResultRow gaRallyResult[RESULT_ROWS];
extern ChampionshipRow gaChampionshipResult[RESULT_ROWS];
extern RecordRow gaRecordComparison[3];
extern int32_t gnRecordComparisonRows;
// Each local player's places (1-based, 0 when not found): on the stage, in the rally, in the
// championship.
extern int32_t gnStagePlace[2];
extern int32_t gnRallyPlace[2];
extern int32_t gnPlayerPlace[2];
// The network tables and their row counts.
extern NetResultRow gaNetStageTable[RESULT_NET_ROWS];
extern NetResultRow gaNetRallyTable[RESULT_NET_ROWS];
extern NetResultRow gaNetFinishTable[RESULT_NET_ROWS];
extern int32_t gnNetStageRows, gnNetRallyRows, gnNetFinishRows;

// Whether the stage just run ends its rally: the stage index at least the rally's stage count - 1,
// or at difficulty 0 at least 2.
BOOL Results_IsRallyFinished(void);
// Builds every table and place of the stage just run.
void Results_Build(void);
// The finish-line table of a network game: the local player and the remote players who have
// finished, by stage time.
void Results_BuildFinishLine(void);
// The super special stage's opponent entrant gets the time its replay drove (none without it).
void OverrideSuperSpecialTime(int nEntrant);

// Position queries (1-based; 0 when the entrant is never placed), and their inverses (-1 when
// no entrant has the place).
int GetChampionshipPosition(int nEntrant);
int GetPointsPosition(int nEntrant);
int GetStageTimePosition(int nEntrant);
int GetEntryAtChampionshipPosition(int nPlace);
int GetEntryAtPointsPosition(int nPlace);
int GetEntryAtStageTimePosition(int nPlace);

// Test hooks: the local rally total of network play, the stage wins of the network players.
uint32_t Results_GetNetRallyTotalForTests(void);
void Results_ResetForTests(void);
