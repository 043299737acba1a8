/*
 * Batches coloured, untextured triangles submitted during a frame and draws each batch as one
 * Direct3D triangle list. World triangles are converted to lit vertices as soon as they are
 * submitted. Actor triangles are kept in actor space together with their actor and are only placed
 * through that actor's World matrix when DkProcessTriangles runs. Each process call draws its
 * batch and empties it. DkInitialiseTriangles must run before any submission, and it registers
 * DkTriangleDestructor, which resets all the counts.
 */
#include "engine/pc/3d/dk_tri.h"

#include "engine/include/dk_ff.h"
#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/3d/dk_mats.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_debug.h"
#include "platform/d3d/d3d.h"

namespace
{

struct DK_ACTOR_TRIANGLE
{
    // Points stay in actor space until processing, so the actor's pose at draw time is the one
    // used.
    DK_VECTOR aPoints[3]; // actor space, 16.16
    uint8_t auColour[4];  // R, G, B, A
};
static_assert(sizeof(DK_ACTOR_TRIANGLE) == 40, "an actor triangle is 40 bytes");

D3DLVERTEX gaWorldVertices[MAX_WORLD_TRIANGLE_VERTICES];
int gnNumWorldVertices = 0;
DK_ACTOR_TRIANGLE gaActorTriangles[MAX_ACTOR_TRIANGLES];
// Parallel to gaActorTriangles by index. These are borrowed pointers, so each actor must still
// exist when DkProcessTriangles reads its World matrix.
const DK_ACTOR* gapTriangleActors[MAX_ACTOR_TRIANGLES];
int gnNumActorTriangles = 0;
D3DLVERTEX gaActorVertices[MAX_ACTOR_TRIANGLES * 3];
int gnNumActorVertices = 0;
BOOL gboTrianglesInitialised = FALSE;
DK_MATERIAL* gpTriangleMaterial = nullptr;

// Repacks R, G, B, A bytes as a D3DCOLOR in ARGB order: {10, 20, 30, 255} gives 0xFF0A141E.
D3DCOLOR Argb(const uint8_t* pRgba)
{
    return static_cast<D3DCOLOR>(pRgba[3]) << 24 | static_cast<D3DCOLOR>(pRgba[0]) << 16 |
           static_cast<D3DCOLOR>(pRgba[1]) << 8 | pRgba[2];
}

void SetVertex(D3DLVERTEX& v, const DK_VECTOR& p, D3DCOLOR colour)
{
    // Converts 16.16 fixed point to float: 98304 (0x18000) becomes 1.5.
    v.x = static_cast<float>(p.x / 65536.0);
    v.y = static_cast<float>(p.y / 65536.0);
    v.z = static_cast<float>(p.z / 65536.0);
    v.dwReserved = 0;
    v.color = colour;
    // Alpha 255 with black RGB, so the vertex adds no specular colour.
    v.specular = 0xFF000000u;
    v.tu = 0.0f;
    v.tv = 0.0f;
}

// The colours are read as much as the points, so they are checked with them.
template <typename... T> bool AnyNull(const T*... p)
{
    // Fold expression over every argument: true as soon as any pointer is null.
    return ((p == nullptr) || ...);
}

void DrawList(const D3DLVERTEX* pVertices, int nCount)
{
    // With no device the vertices are silently not drawn. The caller still resets its count
    // afterwards.
    if (IDirect3DDevice2* lpDevice = d3d->lpD3DDevice2)
        TRYDD(lpDevice->DrawPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, pVertices,
                                      static_cast<DWORD>(nCount), D3DDP_DONOTUPDATEEXTENTS));
}

} // namespace

void DkInitialiseTriangles(void)
{
    // A repeated set-up is only reported. It still creates a new material and clears all queued
    // triangles.
    if (gboTrianglesInitialised)
        DKREPORT("DkInitialiseTriangles(): Already initialised!");
    const uint8_t diffuse[4] = {100, 100, 100, 255};
    const uint8_t ambient[4] = {64, 64, 64, 255};
    const uint8_t specular[4] = {250, 250, 250, 255};
    DkCreateMaterial(&gpTriangleMaterial, nullptr, FALSE, diffuse, ambient, specular, 20.0f, 16);
    gnNumWorldVertices = 0;
    gnNumActorTriangles = 0;
    gnNumActorVertices = 0;
    gboTrianglesInitialised = TRUE;
    // A second set-up keeps the one registration.
    if (!DkIsDestructorAdded(DkTriangleDestructor))
        DkAddDestructor(DkTriangleDestructor, "DkTriangleDestructor");
}

BOOL DkTriangleDestructor(void)
{
    if (!gboTrianglesInitialised)
        DKREPORT("DkDrawTriangle(): Not initialised!");
    DkDebugOutput("DkTriangleDestructor\n");
    gnNumWorldVertices = 0;
    gnNumActorTriangles = 0;
    gnNumActorVertices = 0;
    gboTrianglesInitialised = FALSE;
    // The material goes with the display's materials.
    gpTriangleMaterial = nullptr;
    DkDebugOutput("Triangle destructed\n");
    return TRUE;
}

void DkDrawTriangle(const DK_VECTOR* p0, const DK_VECTOR* p1, const DK_VECTOR* p2,
                    const uint8_t* pRgba0, const uint8_t* pRgba1, const uint8_t* pRgba2)
{
    if (!gboTrianglesInitialised)
        DKREPORT("DkDrawTriangle(): Not initialised!");
    // A rejected triangle adds nothing, so the list never holds a partial triangle.
    if (AnyNull(p0, p1, p2, pRgba0, pRgba1, pRgba2))
    {
        DKREPORT("DkDrawTriangle(): One of the vectors passed is NULL!");
        return;
    }
    // Counts go in threes, so the list fills exactly.
    if (gnNumWorldVertices > MAX_WORLD_TRIANGLE_VERTICES - 1)
        return;
    const DK_VECTOR* const points[3] = {p0, p1, p2};
    const uint8_t* const colours[3] = {pRgba0, pRgba1, pRgba2};
    for (int k = 0; k < 3; ++k)
        SetVertex(gaWorldVertices[gnNumWorldVertices++], *points[k], Argb(colours[k]));
}

void DkDrawActorTriangle(DK_ACTOR* pActor, const DK_VECTOR* p0, const DK_VECTOR* p1,
                         const DK_VECTOR* p2, const uint8_t* pRgba, int nMirror)
{
    if (!gboTrianglesInitialised)
        DKREPORT("DkDrawTriangle(): Not initialised!");
    if (AnyNull(p0, p1, p2, pRgba))
    {
        DKREPORT("DkDrawTriangle(): One of the vectors passed is NULL!");
        return;
    }
    if (pActor == nullptr)
    {
        DKREPORT("DkDrawActorTriangle(): Pointer to actor is NULL!");
        return;
    }
    // Once full, further actor triangles are dropped silently. The actor vertex array holds three
    // vertices per triangle slot, so processing cannot overrun it.
    if (gnNumActorTriangles >= MAX_ACTOR_TRIANGLES)
        return;
    DK_ACTOR_TRIANGLE& t = gaActorTriangles[gnNumActorTriangles];
    if (nMirror)
    {
        // Mirroring turns the winding; swapping two corners turns it back.
        const DK_VECTOR* const order[3] = {p0, p2, p1};
        for (int k = 0; k < 3; ++k)
            t.aPoints[k] = {order[k]->x, order[k]->y, FfNeg(order[k]->z)};
    }
    else
    {
        t.aPoints[0] = *p0;
        t.aPoints[1] = *p1;
        t.aPoints[2] = *p2;
    }
    // A single colour is copied for all three corners.
    for (int c = 0; c < 4; ++c)
        t.auColour[c] = pRgba[c];
    gapTriangleActors[gnNumActorTriangles++] = pActor;
}

void DkProcessTriangles(const DK_CAMERA*)
{
    // With no actor triangles queued, none of the render states below are touched.
    if (gnNumActorTriangles == 0)
        return;
    // The vertex list is rebuilt from scratch on every call, from the stored actor-space
    // triangles.
    gnNumActorVertices = 0;
    // Placed now, so a triangle follows its actor to where it is drawn.
    for (int i = 0; i < gnNumActorTriangles; ++i)
    {
        const DK_ACTOR_TRIANGLE& t = gaActorTriangles[i];
        const D3DCOLOR colour = Argb(t.auColour);
        for (const DK_VECTOR& p : t.aPoints)
        {
            DK_VECTOR world;
            DkApplyMatrixToVector(&world, &p, &gapTriangleActors[i]->World);
            SetVertex(gaActorVertices[gnNumActorVertices++], world, colour);
        }
    }
    DkSetTextureHandle(0);
    DkSetMaterialHandle(0);
    // When the device's z compare always passes, depth writes are turned off for this list and
    // then set back on unconditionally.
    const bool boAlwaysPass = DkCapZCompareAlways();
    if (boAlwaysPass)
        DkSetZWriteEnable(0);
    DrawList(gaActorVertices, gnNumActorVertices);
    if (boAlwaysPass)
        DkSetZWriteEnable(1);
    // Emptying the batch here means each actor triangle is drawn in exactly one frame.
    gnNumActorTriangles = 0;
    gnNumActorVertices = 0;
}

void DkProcessWorldTriangles(const DK_CAMERA*)
{
    if (gnNumWorldVertices == 0)
        return;
    DkSetTextureHandle(0);
    DkSetMaterialHandle(0);
    DrawList(gaWorldVertices, gnNumWorldVertices);
    // World vertices are likewise drawn once and then discarded.
    gnNumWorldVertices = 0;
}

int DkGetWorldTriangleVertexCount(void)
{
    return gnNumWorldVertices;
}

int DkGetActorTriangleCount(void)
{
    return gnNumActorTriangles;
}

// Returns the three actor-space points of queued triangle i, and its actor if ppActor is given.
// The pointer is only meaningful until the next DkProcessTriangles empties the queue. Out-of-range
// i gives nullptr and leaves *ppActor unchanged.
const DK_VECTOR* DkGetActorTrianglePoints(int i, const DK_ACTOR** ppActor)
{
    if (i < 0 || i >= gnNumActorTriangles)
        return nullptr;
    if (ppActor != nullptr)
        *ppActor = gapTriangleActors[i];
    return gaActorTriangles[i].aPoints;
}
