/*
 * Records named memory blocks in a fixed table so that blocks still held can be listed when the
 * program shuts down. InitMemChecker clears the counters and registers MemCheckerDestructor; until
 * it has run, AddMemBlock, FreeMemBlock and DumpUsedMemoryBlocks only report and return. The
 * ADD_MEM_BLOCK and FREE_MEM_BLOCK macros pass the caller's line and file, which are stored with
 * each record and quoted in reports. Adding and freeing keep guTotalMemUsed, the peak and the add
 * and free counts in step, and the destructor dumps once and reports how many records remain in
 * use.
 */
#include "engine/common/checkmem.h"

#include <cstdio>
#include <cstring>

#include "engine/common/destruct.h"
#include "engine/include/dk_services.h"

uint32_t guTotalMemUsed = 0;

namespace
{

// One record per tracked block; a cleared boInUse marks it free for reuse, and pMemory is the key
// that both adding and freeing search by.
struct DK_MEM_BLOCK
{
    void* pMemory;
    uint32_t uSize;
    char szName[32];
    BOOL boInUse;
    int32_t nLine;
    char szFile[48];
};
// AddMemBlock copies at most the length in characters plus a terminator, so each array must be
// larger than its length: 29 name characters fit in 32 bytes.
static_assert(DK_MEM_BLOCK_NAME_LENGTH < sizeof(DK_MEM_BLOCK::szName));
static_assert(DK_MEM_BLOCK_FILE_LENGTH < sizeof(DK_MEM_BLOCK::szFile));

// Only the records below gnMemBlocksUsed have ever been written, and only they are read: the
// table is not cleared at start, which would touch all of its pages for a few records.
DK_MEM_BLOCK gaMemBlocks[DK_MAX_MEM_BLOCKS];
// High-water mark of records written; it only grows between resets, so searches also pass over
// freed records below it.
int gnMemBlocksUsed = 0;
int gnMemBlocksAdded = 0;
int gnMemBlocksFreed = 0;
uint32_t guPeakMemUsed = 0;
// The log gets the first few leftover blocks only; the debugger output gets them all.
int gnDumpLinesLogged = 0;
const int kMaxDumpLinesLogged = 10;
BOOL gboMemCheckerDestroyed = FALSE;
BOOL gboNotFoundReported = FALSE;
BOOL gboMemCheckerInitialised = FALSE;

const char kStars[] = "\n*********************************************\n";

} // namespace

void InitMemChecker(void)
{
    // A second call is reported and leaves the existing records and counters alone.
    if (gboMemCheckerInitialised)
    {
        DKREPORT("Error : Multiple attempts to initialise the memory checker");
        return;
    }
    guTotalMemUsed = 0;
    gnMemBlocksAdded = 0;
    gnMemBlocksFreed = 0;
    guPeakMemUsed = 0;
    gnMemBlocksUsed = 0;
    DkDebugOutput(DkFormatString("\nInitMemChecker() : Can track up to %d memory blocks\n",
                                 DK_MAX_MEM_BLOCKS));
    // Registration makes the leftover dump run with the program's other registered destructors.
    DkAddDestructor(MemCheckerDestructor, "MemCheckerDestructor");
    gboMemCheckerInitialised = TRUE;
}

void AddMemBlock(void* pMemory, uint32_t uSize, const char* pszName, int nLine, const char* pszFile)
{
    // Stands in for a null file name so the reports and the copy into szFile have a string to
    // read.
    const char* file = pszFile != nullptr ? pszFile : "";
    if (!gboMemCheckerInitialised)
    {
        DKREPORT("AddMemBlock() : Memory checker has not been initialised");
        return;
    }
    if (pMemory == nullptr)
    {
        DKREPORT(DkFormatString("AddMemBlock() : NULL pointer passed\n\nThe call to add this "
                                "block was made on line %d, in %s",
                                nLine, file));
        return;
    }
    if (uSize == 0)
    {
        DKREPORT(DkFormatString("AddMemBlock() : BlockSize cannot be zero\n\nThe call to add "
                                "this block was made on line %d, in %s",
                                nLine, file));
        return;
    }
    if (pszName == nullptr || pszName[0] == '\0')
    {
        DKREPORT(DkFormatString("AddMemBlock() : Please specify a name for the blockThe call to "
                                "add this block was made on line %d, in %s",
                                nLine, file));
        return;
    }
    // Only in-use records count as duplicates, so a pointer that was freed and then handed out
    // again can be added anew.
    for (int i = 0; i < gnMemBlocksUsed; ++i)
    {
        const DK_MEM_BLOCK& block = gaMemBlocks[i];
        if (block.boInUse && block.pMemory == pMemory)
        {
            DKREPORT(DkFormatString(
                "AddMemBlock() : You have tried to add a block of memory\n'%s' on line %d in "
                "%s\nwhich is already in the list as :\nBlock #%d ('%s', added in file %s, line "
                "%d).\nCheck that you have done FREE_MEM_BLOCK on this object\nif the object is "
                "allocated and freed, several times.",
                pszName, nLine, file, i, block.szName, block.szFile, block.nLine));
            return;
        }
    }
    // The first free record, or the next never used.
    for (int i = 0; i < DK_MAX_MEM_BLOCKS; ++i)
    {
        DK_MEM_BLOCK& block = gaMemBlocks[i];
        if (i == gnMemBlocksUsed)
            ++gnMemBlocksUsed;
        else if (block.boInUse)
            continue;
        block.pMemory = pMemory;
        block.uSize = uSize;
        // The bound of length plus one truncates: a 40-character name keeps its first 29
        // characters and a terminator.
        std::snprintf(block.szName, DK_MEM_BLOCK_NAME_LENGTH + 1, "%s", pszName);
        block.boInUse = TRUE;
        block.nLine = nLine;
        // Long paths keep their first 45 characters, so the end of the file name may be cut.
        std::snprintf(block.szFile, DK_MEM_BLOCK_FILE_LENGTH + 1, "%s", file);
        guTotalMemUsed += uSize;
        ++gnMemBlocksAdded;
        if (guTotalMemUsed > guPeakMemUsed)
            guPeakMemUsed = guTotalMemUsed;
        return;
    }
    // A full table: the block goes unrecorded.
    DKREPORT("AddMemBlock() : Too many memory blocks added to memory checker\nPlease re-compile "
             "memory checker to allow more memory blocks\n\nYou *MUST* press ABORT, to quit");
}

void FreeMemBlock(void* pMemory, int nLine, const char* pszFile)
{
    const char* file = pszFile != nullptr ? pszFile : "";
    if (!gboMemCheckerInitialised)
    {
        DKREPORT("FreeMemBlock() : Memory checker has not been initialised");
        return;
    }
    if (pMemory == nullptr)
    {
        DKREPORT(DkFormatString("FreeMemBlock() : Pointer to NULL\n\nThe call to free this block "
                                "was made on line %d, in %s",
                                nLine, file));
        return;
    }
    // More than one match would mean two in-use records share a pointer, which AddMemBlock's
    // duplicate check refuses to create; every match is cleared either way.
    int nFound = 0;
    uint32_t uSize = 0;
    for (int i = 0; i < gnMemBlocksUsed; ++i)
    {
        DK_MEM_BLOCK& block = gaMemBlocks[i];
        if (block.boInUse && block.pMemory == pMemory)
        {
            uSize = block.uSize;
            block.boInUse = FALSE;
            ++nFound;
        }
    }
    if (nFound == 0)
    {
        // Once only: a program that frees untracked memory would otherwise report on every call.
        if (!gboNotFoundReported)
        {
            gboNotFoundReported = TRUE;
            DKREPORT(DkFormatString(
                "FreeMemBlock() : Pointer not found in memory check list.\nEither this memory has "
                "not been added to the memory checker\nor you are trying to free a memory block "
                "more than once.\n\nThe call to free this block was made on line %d, in %s",
                nLine, file));
        }
    }
    else if (nFound > 1)
    {
        // By now the records are cleared, but guTotalMemUsed and the free count are left
        // unchanged.
        DKREPORT("FreeMemBlock() : *** INTERNAL ERROR ***\nPLEASE FIX MEMORY TRACKER CODE!!!");
    }
    else
    {
        guTotalMemUsed -= uSize;
        ++gnMemBlocksFreed;
    }
}

// Walks the records below the high-water mark, writes a line for each one in use and then the
// totals; it returns that count, which MemCheckerDestructor tests.
int DumpUsedMemoryBlocks(void)
{
    if (!gboMemCheckerInitialised)
    {
        DKREPORT("DumpUsedMemoryBlocks() : Memory checker has not been initialised");
        return 0;
    }
    DkDebugOutput(kStars);
    DkDebugOutput("USED MEMORY BLOCK DUMP\n");
    int nUsed = 0;
    for (int i = 0; i < gnMemBlocksUsed; ++i)
    {
        const DK_MEM_BLOCK& block = gaMemBlocks[i];
        if (!block.boInUse)
            continue;
        char szLine[DK_FORMAT_BUFFER_SIZE];
        std::snprintf(szLine, sizeof szLine,
                      "Block %d ('%s', added in file %s, line %d), is using %d bytes of memory", i,
                      block.szName, block.szFile, block.nLine, static_cast<int>(block.uSize));
        // gnDumpLinesLogged is not reset by InitMemChecker or between dumps, so the cap of ten
        // applies across all dumps until the test hook clears it.
        if (gnDumpLinesLogged < kMaxDumpLinesLogged)
        {
            DkLog(szLine);
            ++gnDumpLinesLogged;
        }
        DkDebugOutput(DkFormatString("%s\n", szLine));
        ++nUsed;
    }
    DkDebugOutput(DkFormatString("\n%d memory blocks are **currently** tracked\n", nUsed));
    DkDebugOutput(
        DkFormatString("Current memory in use : %d bytes\n", static_cast<int>(guTotalMemUsed)));
    // These counters grow only when a block is recorded or released; rejected or unmatched calls
    // add nothing.
    DkDebugOutput(DkFormatString("ADD_MEM_BLOCK has been called %d times\n", gnMemBlocksAdded));
    DkDebugOutput(DkFormatString("FREE_MEM_BLOCK has been called %d times\n", gnMemBlocksFreed));
    DkDebugOutput(
        DkFormatString("Peak memory usage : %d bytes\n", static_cast<int>(guPeakMemUsed)));
    if (nUsed == 0)
    {
        DkDebugOutput("\n***************************\n");
        DkDebugOutput("ALL MEMORY BLOCKS ARE FREE!\n");
        DkDebugOutput("***************************\n\n");
        // With no record in use the total is expected back at zero; any other value means the
        // counters and the table disagree.
        if (guTotalMemUsed != 0)
            DKREPORT("All memory blocks are registered free, but guTotalMemUsed is not zero!");
    }
    DkDebugOutput(kStars);
    return nUsed;
}

int DkDumpMemoryBlocksMatching(const char*)
{
    if (!gboMemCheckerInitialised)
        DKREPORT("DumpUsedMemoryBlocks() : Memory checker has not been initialised");
    // Returns 0 whether or not the checker was initialised.
    return 0;
}

BOOL MemCheckerDestructor(void)
{
    if (gboMemCheckerDestroyed)
        return TRUE;
    // Once set, this flag stays set until the test hook clears it; InitMemChecker does not.
    gboMemCheckerDestroyed = TRUE;
    DkDebugOutput("MemCheckerDestructor()\n");
    int nUsed = DumpUsedMemoryBlocks();
    if (nUsed != 0)
        DKREPORT(DkFormatString("\nMemCheckerDestructor() : %d memory blocks remain used\nCheck "
                                "the output file to see which blocks have not been freed",
                                nUsed));
    return TRUE;
}

void DkResetMemCheckerForTests(void)
{
    // Every byte of the fill is non-zero, so the boInUse of any record past the mark reads as set;
    // AddMemBlock must use gnMemBlocksUsed, not that flag, to find never-written records.
    std::memset(gaMemBlocks, 0xA5, sizeof gaMemBlocks);
    gnMemBlocksUsed = 0;
    guTotalMemUsed = 0;
    gnMemBlocksAdded = 0;
    gnMemBlocksFreed = 0;
    guPeakMemUsed = 0;
    gnDumpLinesLogged = 0;
    gboMemCheckerDestroyed = FALSE;
    gboNotFoundReported = FALSE;
    // Afterwards InitMemChecker has to run again, since every entry point checks this flag.
    gboMemCheckerInitialised = FALSE;
}
