#pragma once

// The ports of graph components and the list a graph patch keeps its components in.
//
// A port names a connection point of its component and refers to the one edge attached to it. An
// edge always runs from an output port (its source end) to an input port (its destination end), so
// every component feeds at most one edge and a patch is a forest whose roots draw. Evaluation and
// drawing walk from a component to the edges of its input ports and on to their sources: the edge
// check (nGraphComponent::Edge::connect) keeps that walk free of cycles.

#include "engine/core/classes/object.h"
#include "engine/core/text/dv_string.h"

namespace nGraphComponent {
class Base;
class Edge;
} // namespace nGraphComponent

enum class GraphPortKind : u32 { Input = 1, Output = 2 };

// The id edges in files name a port by: crc32Update over the full field name ("mInputColor") from
// 0xFFFFFFFF, not inverted.
u32 graphPortId(const char* fullName);

struct GraphPort {
    GraphPortKind mKind = GraphPortKind::Input;
    DvString mName{"NoName"};
    u32 mId = 0;
    nGraphComponent::Edge* mpEdge = nullptr; // not owned
    GraphPort* mpNext = nullptr;
};

// The ports of one component, in declaration order. The ports are members of the component.
class GraphPortList {
public:
    // Names the port (`name` less its leading "m" and then "p") and gives it `id`; appends it
    // unless it is in the list already.
    void add(GraphPort* port, const char* name, u32 id);
    // The first port of that id, or null.
    GraphPort* find(u32 id) const;
    bool contains(const GraphPort* port) const;
    GraphPort* first() const { return mpFirst; }
    // Forgets the ports (they are not owned).
    void clear() { mpFirst = mpLast = nullptr; }

private:
    GraphPort* mpFirst = nullptr;
    GraphPort* mpLast = nullptr;
};

// Owns its components (edges included). Not thread-safe: the patch's owner uses it on one thread.
class GraphComponentList {
public:
    GraphComponentList() = default;
    ~GraphComponentList() { clear(); }
    GraphComponentList(const GraphComponentList&) = delete;
    GraphComponentList& operator=(const GraphComponentList&) = delete;

    // A new instance of the class linked at the tail; the root when there is none yet and it is a
    // filter. Null (nothing linked) when the class makes no instance or is no graph component.
    nGraphComponent::Base* append(DvDTI* dti);
    // Unlinks a member; a new root is looked for when it was the root. Components call it when
    // they are destroyed.
    void remove(nGraphComponent::Base* component);
    // Destroys every member once; the list is left empty with no root.
    void clear();
    // mObjectListID of the members to 1, 2, 3 ... in list order.
    void renumber();
    // The first member with that mObjectListID, or null.
    nGraphComponent::Base* findByListId(u32 id) const;

    nGraphComponent::Base* head() const { return mpHead; }
    nGraphComponent::Base* tail() const { return mpTail; }
    // The first filter of the list, or null.
    nGraphComponent::Base* root() const { return mpRoot; }
    u32 count() const { return mCount; }

private:
    nGraphComponent::Base* mpHead = nullptr;
    nGraphComponent::Base* mpTail = nullptr;
    nGraphComponent::Base* mpRoot = nullptr;
    u32 mCount = 0;
};
