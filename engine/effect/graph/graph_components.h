#pragma once

// The graph components of a graph patch: value sources (constants and oscillators), arithmetic
// nodes, a colour packer, a texture node, the filter that draws and the edges that join an output
// port of one component to an input port of another. The playing unit asks the patch's root (its
// first filter) to evaluate and then to draw once a frame; both passes travel from the root
// backwards through the edges.
//
// Dispatch goes by class, never by the "mType" word a file may carry.

#include "engine/core/math/math_types.h"
#include "engine/effect/graph/graph_list.h"
#include "engine/effect/graph/graph_value.h"

class cDraw;
class cResource;
class rTexture;

// What the filter and the texture node set on the draw context.
namespace GraphDrawParam {
inline constexpr u32 kTexture = 970;
inline constexpr u32 kTextureSwitch = 2539;
inline constexpr u32 kTextureSwitchBound = 2540; // the switch's entry while a texture node binds
inline constexpr u32 kFilterTechnique = 0x79401A9A;
inline constexpr u32 kFilterTechniqueOption = 0x53E9BA6E;
inline constexpr u32 kFilterLayout = 0x6D5D5063;
inline constexpr u32 kFilterVertexStride = 32; // x, y, z, colour, 16 bytes the filter leaves alone
} // namespace GraphDrawParam

// Why Edge::connect refused.
enum class GraphConnectResult : u32 {
    Connected = 0,
    MissingEnd,    // a null component or port, or a port that is not its component's
    WrongPortKind, // the destination port is no input or the source port no output
    SelfLoop,      // source and destination are one component
    Cycle,         // the source already reads from the destination
};

namespace nGraphComponent {

class Base : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(Base)
public:
    // Destroys every edge attached to its ports and leaves its list.
    ~Base() override;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // Elapsed time in 1/60-second frames.
    virtual void evaluate(f32 elapsed);
    virtual void draw(cDraw* context);
    virtual u32 reserved() { return 0; }
    virtual void registerPorts() {}

    // The kind of the component's class.
    GraphComponentKind kind() const { return mKind; }
    const GraphPortList& ports() const { return mPorts; }
    GraphPort* findPort(u32 id) const { return mPorts.find(id); }
    Base* previous() const { return mpPrevious; }
    Base* next() const { return mpNext; }
    GraphComponentList* owner() const { return mpOwner; }

    bool mEnable = true;
    u32 mType;
    u32 mObjectListID = 0;

protected:
    explicit Base(GraphComponentKind kind);
    // Declares a port with its full field name.
    void declarePort(GraphPort& port, GraphPortKind kind, const char* fullName);
    // Evaluates (or draws) the edge of the port when one is attached; the edge, or null.
    Edge* evaluateInput(const GraphPort& port, f32 elapsed);
    Edge* drawInput(const GraphPort& port, cDraw* context);
    // Writes the value into the edge of the port when one is attached.
    static void writeOutput(const GraphPort& port, const VariableValue& value);
    // Destroys the edges attached to the ports and forgets the ports. Every class with ports calls
    // it from its own destructor, while its port members are still alive.
    void destroyEdges();

    GraphPortList mPorts;

private:
    friend class ::GraphComponentList;
    const GraphComponentKind mKind;
    Base* mpPrevious = nullptr;
    Base* mpNext = nullptr;
    GraphComponentList* mpOwner = nullptr;
};

class Edge : public Base {
    DV_DECLARE_CLASS(Edge)
public:
    Edge();
    // Clears the edge reference of both ports it is attached to.
    ~Edge() override;

    void evaluate(f32 elapsed) override;
    void draw(cDraw* context) override;

    // Joins the source's output port to the destination's input port, after leaving the ports it
    // was attached to; an edge already on either port is detached first. Refused (nothing changed)
    // when an end is missing, a port has the wrong kind, or the join would close a loop.
    GraphConnectResult connect(Base* destination, GraphPort* destinationPort, Base* source,
                               GraphPort* sourcePort);
    // Leaves both ports and forgets both ends.
    void detach();

    Base* destination() const { return mpDestination; }
    GraphPort* destinationPort() const { return mpDestinationPort; }
    Base* source() const { return mpSource; }
    GraphPort* sourcePort() const { return mpSourcePort; }

    VariableValue mValue;

private:
    Base* mpDestination = nullptr;
    GraphPort* mpDestinationPort = nullptr;
    Base* mpSource = nullptr;
    GraphPort* mpSourcePort = nullptr;
};

class Filter : public Base {
    DV_DECLARE_CLASS(Filter)
public:
    Filter();
    ~Filter() override { destroyEdges(); }
    void registerProperties(DvPropertyList* list) override;
    void evaluate(f32 elapsed) override;
    // The filter's fixed state and a triangle strip over the viewport in the fill colour.
    void draw(cDraw* context) override;
    void registerPorts() override;

    u32 mColor = 0xFF000000u; // alpha in the top byte
    GraphPort mInputColor;
    GraphPort mFunction;
};

class Color : public Base {
    DV_DECLARE_CLASS(Color)
public:
    Color();
    ~Color() override { destroyEdges(); }
    void registerProperties(DvPropertyList* list) override;
    // mColor with the low byte of each connected channel's value put in: R bits 0-7 to A 24-31.
    void evaluate(f32 elapsed) override;
    void draw(cDraw* context) override;
    void registerPorts() override;

    u32 mColor = 0xFF000000u;
    GraphPort mInputR;
    GraphPort mInputG;
    GraphPort mInputB;
    GraphPort mInputA;
    GraphPort mOutput;
};

class Variable : public Base {
    DV_DECLARE_CLASS(Variable)
public:
    Variable();
    ~Variable() override { destroyEdges(); }
    void registerProperties(DvPropertyList* list) override;
    void evaluate(f32 elapsed) override;
    void registerPorts() override;

    VariableValue mValue;
    GraphPort mOutput;
};

// The shared layout of the four arithmetic nodes.
class Arithmetic : public Base {
public:
    ~Arithmetic() override { destroyEdges(); }
    void evaluate(f32 elapsed) override;
    void registerPorts() override;

    VariableValue mValue; // the last result
    GraphPort mInputA;
    GraphPort mInputB;
    GraphPort mOutput;

protected:
    using Operation = VariableValue (*)(const VariableValue&, const VariableValue&);
    Arithmetic(Operation operation, f32 rightDefault);
    // "mValue" with the node's attributes.
    void registerValue(DvPropertyList* list, u32 attributes);

private:
    const Operation mOperation;
    const f32 mRightDefault; // the right operand without an "mInputB" edge
};

class Add : public Arithmetic {
    DV_DECLARE_CLASS(Add)
public:
    Add();
    void registerProperties(DvPropertyList* list) override;
};

// Sub, Mul and Div do not serialise their result.
class Sub : public Arithmetic {
    DV_DECLARE_CLASS(Sub)
public:
    Sub();
    void registerProperties(DvPropertyList* list) override;
};

class Mul : public Arithmetic {
    DV_DECLARE_CLASS(Mul)
public:
    Mul();
    void registerProperties(DvPropertyList* list) override;
};

// Without an "mInputB" edge it divides by 1.0.
class Div : public Arithmetic {
    DV_DECLARE_CLASS(Div)
public:
    Div();
    void registerProperties(DvPropertyList* list) override;
};

class Oscillator : public Base {
    DV_DECLARE_CLASS(Oscillator)
public:
    Oscillator();
    ~Oscillator() override { destroyEdges(); }
    void registerProperties(DvPropertyList* list) override;
    // Steps the oscillator (unless it is inactive or a finished one-shot), applies the envelope and
    // writes {2, value}, or {2, base} while inactive.
    void evaluate(f32 elapsed) override;
    void registerPorts() override;

    ::Oscillator mOscillator;
    GraphPort mOutput;
};

class BaseMap : public Base {
    DV_DECLARE_CLASS(BaseMap)
public:
    BaseMap();
    // Releases its texture.
    ~BaseMap() override;
    void registerProperties(DvPropertyList* list) override;
    void evaluate(f32 elapsed) override;
    // Binds its texture to parameter 970 (after the "mInFunc" edge has drawn).
    void draw(cDraw* context) override;
    void registerPorts() override;

    // Takes a reference on the texture and drops the previous one; anything but a texture clears it.
    void setBaseMap(cResource* resource);
    rTexture* baseMap() const { return mpBaseMap; }

    GraphPort mInFunc;
    GraphPort mOutFunc;

private:
    cResource** getBaseMapResource(cResource** scratch) const;
    void setBaseMapResource(cResource* const& resource) { setBaseMap(resource); }

    rTexture* mpBaseMap = nullptr; // one reference held
};

} // namespace nGraphComponent
