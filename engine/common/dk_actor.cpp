/*
 * Keeps the scene hierarchy of actors: records from DkHeapAlloc, held in the fixed table gapActors
 * with guNumActors counting filled slots, and linked as parent, first child and next peer. The
 * placement setters change an actor's Local matrix, and for lights and cameras its stored position
 * and angles, then clear nInherit and mark the actor and its ancestors dirty. DkUpdateActorTree
 * later rebuilds World for dirty actors on visible track blocks, parents before children, and
 * DkSyncActorTreeD3D copies World into the float device matrix and clears the flag. Destroying an
 * actor unlinks it and empties the table slots of its subtree, deleting attached models, lights
 * and cameras only when asked.
 */
#include "engine/common/dk_actor.h"

#include <algorithm>
#include <iterator>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_model.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"

DK_ACTOR* gapActors[MAXACTORS];
uint32_t guNumActors = 0;
// The one actor whose World axes UpdateWorld resets to identity, keeping only its position.
DK_ACTOR* gpHorizonActor = nullptr;

namespace
{

// Cleared by DestroyAllActors so that the next created actor registers the destructor again.
BOOL gboActorDestructorAdded = FALSE;

const DK_VECTOR kZeroVector = {0, 0, 0};
const int16_t kZeroAngles[3] = {0, 0, 0};
const uint8_t kDefaultColour[4] = {40, 40, 40, 255};

// A null pointer stands for no move; the reference then refers to a constant that lives for the
// whole program.
const DK_VECTOR& VectorOrZero(const DK_VECTOR* pVector)
{
    return pVector != nullptr ? *pVector : kZeroVector;
}

const int16_t* AnglesOrZero(const int16_t* pAngles)
{
    return pAngles != nullptr ? pAngles : kZeroAngles;
}

// Types 0 to 3 have matrices the setters move; lights and cameras also keep the position and
// angles they were given.
bool IsPlaced(const DK_ACTOR* pActor)
{
    return pActor->uType <= DK_ACTOR_DUMMY;
}

bool KeepsPlacement(const DK_ACTOR* pActor)
{
    return pActor->uType == DK_ACTOR_LIGHT || pActor->uType == DK_ACTOR_CAMERA;
}

// Null for every type but a model, so callers treat dummies, lights and cameras alike.
DK_MODEL* ModelOf(const DK_ACTOR* pActor)
{
    return pActor->uType == DK_ACTOR_MODEL ? static_cast<DK_MODEL*>(pActor->pObject) : nullptr;
}

// Rows 0 to 2 hold the axes and row 3 the translation; AddToTranslation and the forward and
// sideways moves rely on that layout.
DK_VECTOR Row(const DK_MATRIX& m, int nRow)
{
    DK_VECTOR v;
    FfMatGetRow(&v, &m, nRow);
    return v;
}

DK_VECTOR Sum(const DK_VECTOR& a, const DK_VECTOR& b)
{
    return {FfAdd(a.x, b.x), FfAdd(a.y, b.y), FfAdd(a.z, b.z)};
}

// Only row 3 changes: a translation of (10, 0, 0) moved by (0, 5, 0) becomes (10, 5, 0), with the
// axes untouched.
void AddToTranslation(DK_MATRIX& m, const DK_VECTOR& delta)
{
    const DK_VECTOR moved = Sum(Row(m, 3), delta);
    FfMatSetPosition(&moved, &m);
}

void AddAngles(int16_t* anAngles, const int16_t* anDelta)
{
    // The sum is cast back to 16 bits, so angles wrap: 30000 plus 10000 stores -25536.
    for (int i = 0; i < 3; ++i)
        anAngles[i] = static_cast<int16_t>(anAngles[i] + anDelta[i]);
}

// v·R for the turn about a unit axis, then re-normalised.
DK_VECTOR TurnRow(const DK_VECTOR& v, const DK_VECTOR& axis, int32_t nAngle)
{
    DK_MATRIX turn;
    DkAxisAngleToMatrix(&turn, &axis, nAngle);
    DK_VECTOR out;
    DkTransformPointTransposed(&out, &v, &turn);
    // Normalising each result keeps fixed-point rounding from changing the axis lengths as turns
    // accumulate.
    FfVecNormalise(&out, &out);
    return out;
}

// Every setter ends so: the local matrix rules again, and the change reaches the children.
void Placed(DK_ACTOR* pActor)
{
    // With nInherit cleared, UpdateWorld multiplies Local by the parent's World instead of copying
    // the parent's World, so the setter's change takes effect.
    pActor->nInherit = 0;
    DkMarkActorDirty(pActor);
}

// Only the 3 by 3 axis block is set; row 3 and column 3 keep their values, so the horizon keeps
// its position.
void SetIdentityAxes(DK_MATRIX& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = r == c ? DK_FIXED_ONE : 0;
}

// Takes the actor out of its parent's child list; false when the list does not hold it.
bool UnlinkFromParent(DK_ACTOR* pActor)
{
    DK_ACTOR* pParent = pActor->pParent;
    // An actor with no parent is on no list, which counts as unlinked.
    if (pParent == nullptr)
        return true;
    if (pParent->pChild == pActor)
    {
        pParent->pChild = pActor->pNext;
        return true;
    }
    for (DK_ACTOR* p = pParent->pChild; p != nullptr; p = p->pNext)
        if (p->pNext == pActor)
        {
            p->pNext = pActor->pNext;
            return true;
        }
    return false;
}

// Returns 1 when the actor was unlinked and its subtree freed, and 0 for null or when its parent's
// list lacks it; the caller supplies the report text.
int DestroyWith(DK_ACTOR* pActor, BOOL boDeleteObjects, const char* pszNotFound)
{
    if (pActor == nullptr)
        return 0;
    if (!UnlinkFromParent(pActor))
    {
        DKREPORT(pszNotFound);
        return 0;
    }
    // Only the actor and its descendants go, not the peers after it.
    pActor->pNext = nullptr;
    DkFreeActorSubtree(pActor, boDeleteObjects);
    return 1;
}

// Types other than model, light and camera have nothing deleted.
void ReleaseObject(DK_ACTOR* pActor)
{
    switch (pActor->uType)
    {
        case DK_ACTOR_MODEL:
            DkDeleteModel(static_cast<DK_MODEL*>(pActor->pObject));
            break;
        case DK_ACTOR_LIGHT:
            DkDeleteLight(static_cast<DK_LIGHT*>(pActor->pObject));
            break;
        case DK_ACTOR_CAMERA:
            DkRemoveCamera(static_cast<DK_CAMERA*>(pActor->pObject));
            break;
        default:
            break;
    }
}

void FreeSlot(DK_ACTOR* pActor)
{
    // uPassed counts other occupied slots, so the scan stops once all guNumActors of them have
    // been passed; an actor missing from the table leaves every slot unchanged.
    uint32_t uPassed = 0;
    for (int i = 0; i < MAXACTORS && uPassed < guNumActors; ++i)
    {
        if (gapActors[i] == nullptr)
            continue;
        if (gapActors[i] != pActor)
        {
            ++uPassed;
            continue;
        }
        gapActors[i] = nullptr;
        // The count is still decremented when it is above MAXACTORS, but never below zero.
        if (guNumActors == 0 || guNumActors > MAXACTORS)
            DKREPORT("guNumActors has clocked round!");
        if (guNumActors != 0)
            --guNumActors;
        break;
    }
    // The 3D context must not keep a root that is gone.
    if (pActor == DkGetWorldActor())
        DkSetWorldActor(nullptr);
}

// A negative block means the actor is on no track block, and such actors are always in the set.
bool InVisibleSet(const DK_ACTOR* pActor)
{
    return pActor->nBlock < 0 || DkIsTrackBlockInVisibleSet(pActor->nBlock);
}

// Actors without a parent never have World rebuilt, and only types up to DK_ACTOR_DUMMY qualify; a
// dirty parent makes its children rebuild too.
bool NeedsUpdate(const DK_ACTOR* pActor)
{
    return pActor->pParent != nullptr && pActor->uType <= DK_ACTOR_DUMMY &&
           (pActor->uDirty || pActor->pParent->uDirty);
}

// The world matrix of one actor that has a parent.
void UpdateWorld(DK_ACTOR* pActor)
{
    const DK_ACTOR* pParent = pActor->pParent;
    // Children of the world actor take Local as World directly, as if the world matrix were
    // identity.
    if (pParent->uId == DK_WORLD_ACTOR_ID)
        pActor->World = pActor->Local;
    else if (pActor->nInherit)
        pActor->World = pParent->World;
    else
        DkMultiplyMatrix(&pActor->World, &pActor->Local, &pParent->World);
    // The sky never turns, whatever its matrices hold.
    if (pActor == gpHorizonActor)
        SetIdentityAxes(pActor->World);
    // For an actor on a track block, the block is brought up to date with the new World.
    if (pActor->nBlock != -1 && pActor->uId != DK_WORLD_ACTOR_ID)
        DkUpdateActorTrackBlock(pActor);
    // Marking again keeps the flag set for SyncDevice, which clears it once the device copy has
    // been taken.
    DkMarkActorDirty(pActor);
}

void SyncDevice(DK_ACTOR* pActor)
{
    if (!pActor->uDirty)
        return;
    switch (pActor->uType)
    {
        case DK_ACTOR_MODEL:
        case DK_ACTOR_DUMMY:
            // World holds 16.16 fixed-point values, so dividing by 65536 gives floats: 65536
            // becomes 1.0 and 32768 becomes 0.5. Element i comes from row i / 4, column i % 4.
            for (int i = 0; i < 16; ++i)
                pActor->afDevice[i] = static_cast<float>(pActor->World.m[i / 4][i % 4] / 65536.0);
            pActor->uDirty = 0;
            break;
        case DK_ACTOR_LIGHT:
            DkSyncLightD3D(pActor);
            pActor->uDirty = 0;
            break;
        default:
            // A camera stays dirty: its view and its children are rebuilt every frame.
            break;
    }
}

// DkCreateActor already appends the copy at the end of pParent's child list; the record copy then
// overwrites every field, so the links are set again afterwards, with pNext null because the copy
// is last. The copy gets its own model copy and never shares the source's object.
DK_ACTOR* CloneOne(const DK_ACTOR* pSource, DK_ACTOR* pParent)
{
    DK_ACTOR* pCopy = DkCreateActor(pParent);
    if (pCopy == nullptr)
        return nullptr;
    const DK_MODEL* pSourceModel = ModelOf(pSource);
    DK_MODEL* pModel = pSourceModel != nullptr ? DkCopyModel(pSourceModel) : nullptr;
    *pCopy = *pSource;
    pCopy->pParent = pParent;
    pCopy->pNext = nullptr;
    pCopy->pChild = nullptr;
    // It is on no block list yet.
    pCopy->pBlockLink = nullptr;
    pCopy->pObject = pModel;
    // A failed model copy, or a source that was a light, camera or dummy, gives a dummy with no
    // object.
    if (pModel == nullptr)
        pCopy->uType = DK_ACTOR_DUMMY;
    // The children are cloned beneath the copy, each one recursing through CloneOne into its own
    // children.
    DkCloneActorChildren(pSource->pChild, pCopy);
    return pCopy;
}

} // namespace

DK_ACTOR* DkCreateActor(DK_ACTOR* pParent)
{
    // While DkAddDestructor returns a negative value, each later create tries again.
    if (!gboActorDestructorAdded)
        gboActorDestructorAdded = DkAddDestructor(DestroyAllActors, "Actor Destructor") >= 0;

    auto* pFree = std::find(std::begin(gapActors), std::end(gapActors), nullptr);
    if (pFree == std::end(gapActors))
    {
        DKREPORT("ERROR (DkCreateActor): No space for the new actor!");
        return nullptr;
    }
    // The slot is filled only after the allocation succeeds, so a failed allocation leaves the
    // table and the count unchanged.
    auto* pActor = static_cast<DK_ACTOR*>(DkHeapAlloc(sizeof(DK_ACTOR)));
    if (pActor == nullptr)
    {
        DKREPORT("DkCreateActor(): Unable to allocate the memory");
        return nullptr;
    }
    DkInitActorRecord(pActor);
    DkLinkActorToParent(pActor, pParent);
    *pFree = pActor;
    ++guNumActors;
    return pActor;
}

void DkInitActorRecord(DK_ACTOR* pActor)
{
    if (pActor == nullptr)
        return;
    pActor->pNext = nullptr;
    pActor->pChild = nullptr;
    pActor->pParent = nullptr;
    pActor->pObject = nullptr;
    pActor->uType = DK_ACTOR_DUMMY;
    pActor->uPassMask = 0xFF;
    // The parent is still null here, so only this record is marked.
    DkMarkActorDirty(pActor);
    pActor->nInherit = 0;
    std::copy(std::begin(kDefaultColour), std::end(kDefaultColour), pActor->auColour);
    // -1 means on no track block; the neighbour list is emptied with the same value.
    pActor->nBlock = -1;
    std::fill(std::begin(pActor->anNeighbourBlocks), std::end(pActor->anNeighbourBlocks), -1);
    pActor->pBlockLink = nullptr;
    pActor->Position = kZeroVector;
    std::fill(std::begin(pActor->anAngles), std::end(pActor->anAngles), 0);
    pActor->Scale = {DK_FIXED_ONE, DK_FIXED_ONE, DK_FIXED_ONE};
    DkIdentityMatrix(&pActor->Base);
    DkIdentityMatrix(&pActor->Local);
    DkIdentityMatrix(&pActor->World);
}

// Appends the actor at the end of the parent's child list, so children keep creation order;
// dkChangeActorParent puts an actor at the front instead. A null parent leaves a root with
// identity World and Local.
void DkLinkActorToParent(DK_ACTOR* pActor, DK_ACTOR* pParent)
{
    if (pActor == nullptr)
        return;
    pActor->pNext = nullptr;
    pActor->pParent = pParent;
    if (pParent == nullptr)
    {
        DkIdentityMatrix(&pActor->World);
        DkIdentityMatrix(&pActor->Local);
        return;
    }
    DK_ACTOR** ppLink = &pParent->pChild;
    while (*ppLink != nullptr)
        ppLink = &(*ppLink)->pNext;
    *ppLink = pActor;
}

DK_ACTOR* DkCreateWorldActor(void)
{
    DK_ACTOR* pWorld = DkCreateActor(nullptr);
    if (pWorld != nullptr)
    {
        DkSetWorldActor(pWorld);
        // This id makes UpdateWorld use Local directly for the world's children and makes
        // DkUpdateActorAncestors stop at the world.
        pWorld->uId = DK_WORLD_ACTOR_ID;
    }
    return pWorld;
}

void DkSetActorObject(DK_ACTOR* pActor, uint32_t uType, void* pObject)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR (DkSetActorObject): Actor is NULL!");
        return;
    }
    // The previous object is not released, and the actor is not marked dirty.
    pActor->uType = uType;
    pActor->pObject = pObject;
}

// Frees the actor's subtree but leaves models, lights and cameras to their own lists;
// DkDeleteObject below deletes them as well.
int DkDestroyActor(DK_ACTOR* pActor)
{
    return DestroyWith(pActor, FALSE, "ERROR!! End of Peer List");
}

int DkDeleteObject(DK_ACTOR* pActor)
{
    return DestroyWith(pActor, TRUE, "ERROR : End of Peer List");
}

// Walks the whole peer chain from pFirst, freeing each peer's children first, then its object when
// asked, then its slot; DestroyWith clears the first actor's pNext so that only one subtree goes.
void DkFreeActorSubtree(DK_ACTOR* pFirst, BOOL boDeleteObjects)
{
    for (DK_ACTOR* pActor = pFirst; pActor != nullptr; pActor = pActor->pNext)
    {
        if (pActor->pChild != nullptr)
            DkFreeActorSubtree(pActor->pChild, boDeleteObjects);
        if (boDeleteObjects && pActor->pObject != nullptr)
            ReleaseObject(pActor);
        // The record itself stays on the heap until the heap is reset.
        FreeSlot(pActor);
    }
}

BOOL DestroyAllActors(void)
{
    // Only actors under the world actor are reached; actors in other trees stay, and are counted
    // and listed below.
    DkDestroyActor(DkGetWorldActor());
    if (guNumActors != 0)
    {
        DKREPORT(DkFormatString("DestroyAllActors() : %d actor(s) is/are still alive",
                                static_cast<int>(guNumActors)));
        for (int i = 0; i < MAXACTORS; ++i)
            if (gapActors[i] != nullptr)
                DKREPORT(DkFormatString("DestroyAllActors() : actor %d is alive", i));
    }
    gboActorDestructorAdded = FALSE;
    return TRUE;
}

BOOL DkKillAllObjects(void)
{
    DkLog("Killing off actors");
    // Destroying one actor empties the slots of its whole subtree, so its descendants read as null
    // when the loop reaches them.
    for (DK_ACTOR*& pActor : gapActors)
        if (pActor != nullptr)
            DkDestroyActor(pActor);
    // An actor its parent's list had lost could not be unlinked; the table empties regardless.
    std::fill(std::begin(gapActors), std::end(gapActors), nullptr);
    guNumActors = 0;
    DkSetWorldActor(nullptr);

    // The actors were destroyed without deleting their objects, so cameras, lights and models are
    // deleted here through their own lists.
    DkLog("Killing off cameras");
    DkRemoveAllCameras();
    DkLog("Killing off lights");
    DkDeleteAllLights();

    DkLog("Killing off models");
    for (DK_MODEL* pModel : gapModels)
        if (pModel != nullptr)
            DkDeleteModel(pModel);
    guNumModels = 0;

    DkLog("Killing off fixed models");
    for (DK_FIXED_MODEL* pFixed : gapFixedModels)
        if (pFixed != nullptr)
            DkDeleteFixedModel(pFixed);
    guNumFixedModels = 0;

    DkLog("Killing off execute buffers, though why is completely beyond me");
    DkReleaseExecuteBuffers();
    DkClearTrackBlocks();
    return TRUE;
}

// Places the actor absolutely: Local goes back to Base, then DkMoveActor2 applies the turns and
// adds the position to Base's translation. A Base translation of (0, 2, 0) and a position of (5,
// 0, 0) give (5, 2, 0); a null position or null angles count as zero.
void DkSetActor(DK_ACTOR* pActor, const DK_VECTOR* pPosition, const int16_t* pAngles)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR( DkSetActor): Actor is NULL");
        return;
    }
    const DK_VECTOR& position = VectorOrZero(pPosition);
    const int16_t* anAngles = AnglesOrZero(pAngles);
    if (KeepsPlacement(pActor))
    {
        pActor->Position = position;
        std::copy(anAngles, anAngles + 3, pActor->anAngles);
    }
    if (IsPlaced(pActor))
    {
        pActor->Local = pActor->Base;
        DkMoveActor2(pActor, &position, anAngles);
    }
    Placed(pActor);
}

// Replaces the translation row outright and keeps the current axes; unlike DkSetActor, Base's
// translation is not added.
void DkSetActorPosition(DK_ACTOR* pActor, const DK_VECTOR* pPosition)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR( DkSetActorPosition): Actor is NULL");
        return;
    }
    const DK_VECTOR& position = VectorOrZero(pPosition);
    if (KeepsPlacement(pActor))
        pActor->Position = position;
    if (IsPlaced(pActor))
        FfMatSetPosition(&position, &pActor->Local);
    Placed(pActor);
}

void DkSetActorRotation(DK_ACTOR* pActor, const int16_t* pAngles)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR( DkSetActorRotation): Actor is NULL");
        return;
    }
    const int16_t* anAngles = AnglesOrZero(pAngles);
    if (KeepsPlacement(pActor))
        std::copy(anAngles, anAngles + 3, pActor->anAngles);
    if (IsPlaced(pActor))
    {
        // Rows 0 to 2 come back from Base with all four columns, while row 3 keeps the current
        // translation, so the actor turns in place.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                pActor->Local.m[r][c] = pActor->Base.m[r][c];
        DkMoveActor2(pActor, &kZeroVector, anAngles);
    }
    Placed(pActor);
}

// Works relative to the current placement: the turns apply to the current axes and the delta is
// added to the translation.
void DkMoveActor(DK_ACTOR* pActor, const DK_VECTOR* pDelta, const int16_t* pDeltaAngles)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR( DkMoveActor): Actor is NULL");
        return;
    }
    const DK_VECTOR& delta = VectorOrZero(pDelta);
    const int16_t* anDelta = AnglesOrZero(pDeltaAngles);
    if (KeepsPlacement(pActor))
    {
        pActor->Position = Sum(pActor->Position, delta);
        AddAngles(pActor->anAngles, anDelta);
    }
    if (IsPlaced(pActor))
        DkMoveActor2(pActor, &delta, anDelta);
    Placed(pActor);
}

void DkMoveActorPosition(DK_ACTOR* pActor, const DK_VECTOR* pDelta)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR( DkMoveActorPosition): Actor is NULL");
        return;
    }
    const DK_VECTOR& delta = VectorOrZero(pDelta);
    if (KeepsPlacement(pActor))
        pActor->Position = Sum(pActor->Position, delta);
    if (IsPlaced(pActor))
        AddToTranslation(pActor->Local, delta);
    Placed(pActor);
}

void DkMoveActorRotation(DK_ACTOR* pActor, const int16_t* pDeltaAngles)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR( DkMoveActorRotation): Actor is NULL");
        return;
    }
    const int16_t* anDelta = AnglesOrZero(pDeltaAngles);
    if (KeepsPlacement(pActor))
        AddAngles(pActor->anAngles, anDelta);
    if (IsPlaced(pActor))
        DkMoveActor2(pActor, &kZeroVector, anDelta);
    Placed(pActor);
}

// Steps along the local z row scaled by xDistance; any actor type moves, and a light's or camera's
// stored Position is not changed.
void DkMoveActorForward(DK_ACTOR* pActor, int32_t xDistance)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR(DkMoveActorForward): Actor is NULL");
        return;
    }
    DK_VECTOR step = Row(pActor->Local, 2);
    FfVecScale(&step, &step, xDistance);
    AddToTranslation(pActor->Local, step);
    Placed(pActor);
}

// Same as the forward move, but along the local x row.
void DkMoveActorSideways(DK_ACTOR* pActor, int32_t xDistance)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR(DkMoveActorSideways): Actor is NULL");
        return;
    }
    DK_VECTOR step = Row(pActor->Local, 0);
    FfVecScale(&step, &step, xDistance);
    AddToTranslation(pActor->Local, step);
    Placed(pActor);
}

// Turns by angle 1 about the y row, then angle 2 about the z row, then angle 0 about the x row,
// each turn moving the other two rows. The delta is then added to the translation in the parent's
// space, not along the new axes.
void DkMoveActor2(DK_ACTOR* pActor, const DK_VECTOR* pDelta, const int16_t* pAngles)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR( DkMoveActor2): Actor is NULL");
        return;
    }
    const int16_t* anAngles = AnglesOrZero(pAngles);
    DK_MATRIX& local = pActor->Local;
    DK_VECTOR x = Row(local, 0), y = Row(local, 1), z = Row(local, 2);
    // Each turn is about the actor's own axis as the turns before it left it.
    if (anAngles[1] != 0)
    {
        x = TurnRow(x, y, anAngles[1]);
        z = TurnRow(z, y, anAngles[1]);
    }
    if (anAngles[2] != 0)
    {
        x = TurnRow(x, z, anAngles[2]);
        y = TurnRow(y, z, anAngles[2]);
    }
    if (anAngles[0] != 0)
    {
        y = TurnRow(y, x, anAngles[0]);
        z = TurnRow(z, x, anAngles[0]);
    }
    FfMatSetRow0(&x, &local);
    FfMatSetRow1(&y, &local);
    FfMatSetRow2(&z, &local);
    AddToTranslation(local, VectorOrZero(pDelta));
    DkMarkActorDirty(pActor);
}

// Builds the turn by a fixed-point angle about a unit axis; the angle wraps through DK_ANGLE_MASK,
// and the cosine is read from the sine table a quarter turn on. If the table holds DK_FIXED_ONE at
// a quarter turn and 0 at zero, angle 0 gives c equal to one and n and t equal to zero, so each
// diagonal is xx plus (one minus xx), that is one, the rest are zero, and the result is the
// identity.
DK_MATRIX* DkAxisAngleToMatrix(DK_MATRIX* pOut, const DK_VECTOR* pAxis, int32_t nAngle)
{
    const uint32_t uAngle = static_cast<uint32_t>(nAngle);
    const int32_t c = gaSinTable[(DK_QUARTER_TURN - uAngle) & DK_ANGLE_MASK];
    // The sine negated, read at the negated angle.
    const int32_t n = gaSinTable[(0u - uAngle) & DK_ANGLE_MASK];
    const int32_t t = FfSub(DK_FIXED_ONE, c);
    const int32_t x = pAxis->x, y = pAxis->y, z = pAxis->z;
    const int32_t xx = FfMul(x, x), yy = FfMul(y, y), zz = FfMul(z, z);
    const int32_t xy = FfMul(FfMul(x, y), t);
    const int32_t xz = FfMul(FfMul(x, z), t);
    const int32_t yz = FfMul(FfMul(z, y), t);
    auto& m = pOut->m;
    m[0][0] = FfAdd(xx, FfMul(c, FfSub(DK_FIXED_ONE, xx)));
    m[0][1] = FfSub(xy, FfMul(z, n));
    m[0][2] = FfAdd(xz, FfMul(y, n));
    m[1][0] = FfAdd(xy, FfMul(z, n));
    m[1][1] = FfAdd(yy, FfMul(c, FfSub(DK_FIXED_ONE, yy)));
    m[1][2] = FfSub(yz, FfMul(x, n));
    m[2][0] = FfSub(xz, FfMul(y, n));
    m[2][1] = FfAdd(yz, FfMul(x, n));
    m[2][2] = FfAdd(zz, FfMul(c, FfSub(DK_FIXED_ONE, zz)));
    // Column 3 and row 3 carry no translation, so the matrix only turns.
    m[0][3] = m[1][3] = m[2][3] = 0;
    m[3][0] = m[3][1] = m[3][2] = 0;
    m[3][3] = DK_FIXED_ONE;
    return pOut;
}

int dkChangeActorParent(DK_ACTOR* pActor, DK_ACTOR* pNewParent)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR (dkChangeActorParent): Actor is NULL");
        return 0;
    }
    // Reparenting to the current parent changes nothing and returns 0, so the actor keeps its
    // place among its peers.
    if (pNewParent == pActor->pParent)
        return 0;
    // A parent inside the actor's own subtree would close a loop the update never leaves.
    for (const DK_ACTOR* p = pNewParent; p != nullptr; p = p->pParent)
        if (p == pActor)
        {
            DKREPORT("ERROR (dkChangeActorParent): The new parent is the actor or one of its "
                     "descendants");
            return 0;
        }
    // Checked before any link changes, so a failed unlink leaves the tree as it was.
    if (!UnlinkFromParent(pActor))
    {
        DKREPORT("ERROR (dkChangeActorParent): Reached end of Peer List");
        return 0;
    }
    // The actor goes to the front of the new child list; a null parent makes it a root.
    pActor->pParent = pNewParent;
    pActor->pNext = pNewParent != nullptr ? pNewParent->pChild : nullptr;
    if (pNewParent != nullptr)
        pNewParent->pChild = pActor;
    // The new ancestors are marked too, so the next update rebuilds World against the new parent.
    DkMarkActorDirty(pActor);
    return 1;
}

void DkSetActorColourIndex(DK_ACTOR*, int) {}

// Searches depth-first: each actor is tested before its children, and they before its later peers.
// Bits outside DK_ACTOR_ID_MASK are ignored in the comparison, and the first match wins.
DK_ACTOR* DkFindActorById(DK_ACTOR* pFirst, uint32_t uId)
{
    for (DK_ACTOR* pActor = pFirst; pActor != nullptr; pActor = pActor->pNext)
    {
        if ((pActor->uId & DK_ACTOR_ID_MASK) == uId)
            return pActor;
        if (DK_ACTOR* pFound = DkFindActorById(pActor->pChild, uId))
            return pFound;
    }
    return nullptr;
}

// Marks the actor and every ancestor and returns the topmost one reached, or null for a null
// actor.
DK_ACTOR* DkMarkActorDirty(DK_ACTOR* pActor)
{
    DK_ACTOR* pRoot = pActor;
    for (; pActor != nullptr; pActor = pActor->pParent)
    {
        pActor->uDirty = 1;
        pRoot = pActor;
    }
    return pRoot;
}

DK_ACTOR* DkDuplicateActor(DK_ACTOR* pActor, int nBlock)
{
    if (pActor == nullptr)
    {
        DKREPORT("Pointer to actor passsed is NULL!");
        return nullptr;
    }
    if (pActor->uType != DK_ACTOR_MODEL)
    {
        DKREPORT("Actor is NOT of type MODEL!");
        return nullptr;
    }
    // Created under no parent, since the record copy below overwrites the links anyway.
    DK_ACTOR* pCopy = DkCreateActor(nullptr);
    if (pCopy == nullptr)
        return nullptr;
    const DK_MODEL* pSourceModel = ModelOf(pActor);
    DK_MODEL* pModel = nullptr;
    // When the model copy fails, the new actor is destroyed again and null is returned.
    if (pSourceModel != nullptr && (pModel = DkCopyModel(pSourceModel)) == nullptr)
    {
        DkDestroyActor(pCopy);
        return nullptr;
    }
    *pCopy = *pActor;
    // The source's World becomes the copy's Local, and the copy goes to the front of the world
    // actor's children, whose World UpdateWorld takes straight from Local. The duplicate therefore
    // appears where the source is in world space, whatever the source's parent.
    pCopy->Local = pActor->World;
    pCopy->pObject = pModel;
    pCopy->pChild = nullptr;
    DK_ACTOR* pWorld = DkGetWorldActor();
    pCopy->pParent = pWorld;
    pCopy->pNext = pWorld != nullptr ? pWorld->pChild : nullptr;
    if (pWorld != nullptr)
        pWorld->pChild = pCopy;

    // The copied block link would point into the source's block list, so it is cleared before the
    // append; after either error the copy is still returned, on no block.
    pCopy->pBlockLink = nullptr;
    pCopy->nBlock = -1;
    if (nBlock == -1)
        DKREPORT("ERROR (DkDuplicateActor): Track Index is -1");
    else if (!DkAppendActorToTrackBlock(pCopy, nBlock))
        DKREPORT(
            DkFormatString("ERROR (DkDuplicateActor): Track Index %d is off the track", nBlock));
    return pCopy;
}

DK_ACTOR* DkCloneActorTree(DK_ACTOR* pActor)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR (DkCloneActorTree): Actor is NULL!");
        return nullptr;
    }
    // The copy joins the source's parent as its last child and brings the whole subtree with it.
    return CloneOne(pActor, pActor->pParent);
}

void DkCloneActorChildren(DK_ACTOR* pFirstChild, DK_ACTOR* pNewParent)
{
    // Stops at the first clone that fails, leaving the copies already made in place.
    for (const DK_ACTOR* pChild = pFirstChild; pChild != nullptr; pChild = pChild->pNext)
        if (CloneOne(pChild, pNewParent) == nullptr)
            return;
}

void DkSetActorDetail(DK_ACTOR* pActor, int nLevel)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR(DkSetActorDetail): Actor is NULL!");
        return;
    }
    DK_MODEL* pModel = ModelOf(pActor);
    if (pModel == nullptr)
    {
        DKREPORT("ERROR (DkSetActorDetail): The Actor is a DUMMY!");
        return;
    }
    // Valid levels run from 0 to one less than the smaller of uNumLevels and DK_MODEL_LEVELS: with
    // nLevels at 3, level 2 is accepted and level 3 rejected, and a model with no levels rejects
    // every value.
    const int nLevels = std::min<int>(pModel->uNumLevels, DK_MODEL_LEVELS);
    if (nLevel >= nLevels)
    {
        DKREPORT(DkFormatString(
            "ERROR (DkSetActorDetail): The Detail value (%d)is greater than MAX(%d)!", nLevel,
            nLevels));
        return;
    }
    if (nLevel < 0)
    {
        DKREPORT("ERROR (DkSetActorDetail): The Detail level is less than 0!");
        return;
    }
    pModel->uCurrentLevel = static_cast<uint8_t>(nLevel);
}

int DKActorGetMaxDetail(DK_ACTOR* pActor)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR (DKActorGetMaxDetail): Actor is NULL!");
        return -1;
    }
    const DK_MODEL* pModel = ModelOf(pActor);
    // Returns uNumLevels as stored, without the DK_MODEL_LEVELS cap that DkSetActorDetail applies;
    // a non-model gives -1 with no report.
    return pModel != nullptr ? pModel->uNumLevels : -1;
}

int DkActorGetDetail(DK_ACTOR* pActor)
{
    if (pActor == nullptr)
    {
        DKREPORT("ERROR (DkActorGetDetail): Actor is NULL!");
        return -1;
    }
    const DK_MODEL* pModel = ModelOf(pActor);
    if (pModel == nullptr)
    {
        DKREPORT("ERROR (DkActorGetDetail): Actor doesn't have a MODEL!");
        return -1;
    }
    return pModel->uCurrentLevel;
}

// Parents are visited before their children, so a parent's World is current when each child
// multiplies by it; an actor skipped as unseen or frozen skips its whole subtree.
void DkUpdateActorTree(DK_ACTOR* pFirst)
{
    for (DK_ACTOR* pActor = pFirst; pActor != nullptr; pActor = pActor->pNext)
    {
        if (!InVisibleSet(pActor))
            continue;
        // A pass mask of 0 freezes the actor and everything below it.
        if (pActor->uPassMask == 0)
            continue;
        if (NeedsUpdate(pActor))
            UpdateWorld(pActor);
        if (pActor->pChild != nullptr)
            DkUpdateActorTree(pActor->pChild);
    }
}

void DkSyncActorTreeD3D(DK_ACTOR* pFirst)
{
    for (DK_ACTOR* pActor = pFirst; pActor != nullptr; pActor = pActor->pNext)
    {
        if (!InVisibleSet(pActor))
            continue;
        // Each actor is synced before its children; actors outside the visible set, and their
        // subtrees, keep their dirty flags for a later frame.
        SyncDevice(pActor);
        if (pActor->pChild != nullptr)
            DkSyncActorTreeD3D(pActor->pChild);
    }
}

int DkUpdateActorMatrix(DK_ACTOR* pActor)
{
    if (pActor != nullptr && NeedsUpdate(pActor))
        UpdateWorld(pActor);
    // Always returns 1, whether or not the matrix was rebuilt.
    return 1;
}

void DkUpdateActorAncestors(DK_ACTOR* pActor)
{
    if (pActor == nullptr || pActor->uId == DK_WORLD_ACTOR_ID)
        return;
    // Recursing first updates the topmost ancestor below the world actor, then each descendant in
    // turn down to this actor.
    DkUpdateActorAncestors(pActor->pParent);
    DkUpdateActorMatrix(pActor);
}

BOOL DkIsActorBlockVisible(const DK_ACTOR* pActor)
{
    if (pActor == nullptr)
        return FALSE;
    // Actors on no block count as visible; otherwise the block's visibility decides.
    return pActor->nBlock < 0 || DkIsTrackBlockVisible(pActor->nBlock) ? TRUE : FALSE;
}

// Walks only the pNext chain from pFirst without descending into children, using the same
// visibility, pass mask and dirty tests as DkUpdateActorTree.
void DkUpdateActorList(DK_ACTOR* pFirst)
{
    for (DK_ACTOR* pActor = pFirst; pActor != nullptr; pActor = pActor->pNext)
        if (DkIsActorBlockVisible(pActor) && pActor->uPassMask != 0 && NeedsUpdate(pActor))
            UpdateWorld(pActor);
}

void DkSyncActorListD3D(DK_ACTOR* pFirst)
{
    for (DK_ACTOR* pActor = pFirst; pActor != nullptr; pActor = pActor->pNext)
        if (DkIsActorBlockVisible(pActor))
            SyncDevice(pActor);
}
