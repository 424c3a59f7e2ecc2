// The graph components' construction, properties, ports and edge joins.
#include "engine/effect/graph/graph_components.h"

#include "engine/app/resource/resource.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"

#include <vector>

namespace nGraphComponent {

// Builds the graph components, lists their properties and joins them through edges. A component
// with ports declares them in its constructor, which fills the port list that connect, the cycle
// walk and destroyEdges go by. A request to evaluate or draw goes from an input port to its edge
// and on to the edge's source, and the value comes back in the edge's mValue. Port and edge point
// at each other, so connect and detach change both sides together.
DV_DEFINE_ABSTRACT_CLASS(Base)
DV_DEFINE_CLASS(Edge)
DV_DEFINE_CLASS(Filter)
DV_DEFINE_CLASS(Color)
DV_DEFINE_CLASS(Variable)
DV_DEFINE_CLASS(Add)
DV_DEFINE_CLASS(Sub)
DV_DEFINE_CLASS(Mul)
DV_DEFINE_CLASS(Div)
DV_DEFINE_CLASS(Oscillator)
DV_DEFINE_CLASS(BaseMap)

namespace {

using GraphPT = PropertyType;
namespace GraphPA = PropertyAttribute;

// Whether `target` lies upstream of `from`: reached through the edges of input ports and their
// sources. `skip` is left out (the edge being moved). Every component feeds at most one edge, so
// the walk meets each component once.
bool graphReaches(const Base* from, const Base* target, const Edge* skip) {
    // Depth-first walk on an explicit stack. With a Mul feeding an Add, starting at the Add
    // follows its input edge to the Mul and finds it; starting at the Mul in search of the Add
    // runs the stack empty and gives false.
    std::vector<const Base*> pending{from};
    while (!pending.empty()) {
        const Base* c = pending.back();
        pending.pop_back();
        if (c == target)
            return true;
        for (const GraphPort* p = c->ports().first(); p != nullptr; p = p->mpNext)
            if (p->mKind == GraphPortKind::Input && p->mpEdge != nullptr && p->mpEdge != skip &&
                p->mpEdge->source() != nullptr)
                pending.push_back(p->mpEdge->source());
    }
    return false;
}

} // namespace

// ---- Base ----

Base::Base(GraphComponentKind kind) : mType(static_cast<u32>(kind)), mKind(kind) {}

// Derived classes with ports have emptied mPorts before this runs, so destroyEdges finds nothing
// of theirs; their port members are gone by now and must not be touched. Calling remove here keeps
// the owner's links, root and count right even when a member is deleted directly.
Base::~Base() {
    destroyEdges();
    if (mpOwner != nullptr)
        mpOwner->remove(this);
}

void Base::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mEnable", GraphPT::Bool, 0, &mEnable));
    list->append(DvProperty(this, "mType", GraphPT::U32, GraphPA::Bookkeeping, &mType));
    list->append(DvProperty(this, "mObjectListID", GraphPT::U32, GraphPA::Bookkeeping, &mObjectListID));
}

void Base::evaluate(f32) {}

void Base::draw(cDraw*) {}

// The id is hashed from the full name while the list stores a shortened one: "mInputR" is hashed
// whole but shown as "InputR".
void Base::declarePort(GraphPort& port, GraphPortKind kind, const char* fullName) {
    port.mKind = kind;
    mPorts.add(&port, fullName, graphPortId(fullName));
}

// The source writes its result into this same edge before the call returns, so the caller can read
// mValue straight away. A disabled source writes nothing, and the edge then still holds its
// earlier value.
Edge* Base::evaluateInput(const GraphPort& port, f32 elapsed) {
    if (port.mpEdge != nullptr)
        port.mpEdge->evaluate(elapsed);
    return port.mpEdge;
}

Edge* Base::drawInput(const GraphPort& port, cDraw* context) {
    if (port.mpEdge != nullptr)
        port.mpEdge->draw(context);
    return port.mpEdge;
}

void Base::writeOutput(const GraphPort& port, const VariableValue& value) {
    if (port.mpEdge != nullptr)
        port.mpEdge->mValue = value;
}

// The inner loop ends because deleting an edge runs detach, which nulls p->mpEdge. Emptying the
// list afterwards makes a second call, the one from ~Base, do nothing.
void Base::destroyEdges() {
    for (GraphPort* p = mPorts.first(); p != nullptr; p = p->mpNext)
        while (p->mpEdge != nullptr)
            delete p->mpEdge; // its destructor clears the port
    mPorts.clear();
}

// ---- Edge ----

Edge::Edge() : Base(GraphComponentKind::Edge) {}

Edge::~Edge() {
    detach();
}

// Carries no value itself: the source's writeOutput fills mValue. An edge without a source leaves
// mValue as it was.
void Edge::evaluate(f32 elapsed) {
    if (mpSource != nullptr)
        mpSource->evaluate(elapsed);
}

void Edge::draw(cDraw* context) {
    if (mpSource != nullptr)
        mpSource->draw(context);
}

GraphConnectResult Edge::connect(Base* destination, GraphPort* destinationPort, Base* source,
                                 GraphPort* sourcePort) {
    // The contains tests tie each port to the component given with it. Without them the cycle walk
    // could follow one component while the join was made on a port of another.
    if (destination == nullptr || destinationPort == nullptr || source == nullptr || sourcePort == nullptr ||
        !destination->ports().contains(destinationPort) || !source->ports().contains(sourcePort))
        return GraphConnectResult::MissingEnd;
    if (destinationPort->mKind != GraphPortKind::Input || sourcePort->mKind != GraphPortKind::Output)
        return GraphConnectResult::WrongPortKind;
    // Tested ahead of the walk, which would also stop at once here but report a Cycle.
    if (source == destination)
        return GraphConnectResult::SelfLoop;
    // This edge's present join is skipped because it is about to be undone. An edge running from a
    // Mul to an Add can so be turned round to run from the Add to the Mul; counted, its old join
    // would be taken for a cycle.
    if (graphReaches(source, destination, this))
        return GraphConnectResult::Cycle;
    // Has to come before the ends are overwritten, or the old ports would go on pointing at an
    // edge that no longer knows them.
    detach();
    // A port refers to one edge: the one there before keeps no half of the join.
    if (destinationPort->mpEdge != nullptr)
        destinationPort->mpEdge->detach();
    if (sourcePort->mpEdge != nullptr)
        sourcePort->mpEdge->detach();
    mpDestination = destination;
    mpDestinationPort = destinationPort;
    mpSource = source;
    mpSourcePort = sourcePort;
    destinationPort->mpEdge = this;
    sourcePort->mpEdge = this;
    return GraphConnectResult::Connected;
}

// A port is cleared only while it still refers to this edge, so a join made since by another edge
// survives. Once the ends are null a repeated call changes nothing.
void Edge::detach() {
    if (mpDestinationPort != nullptr && mpDestinationPort->mpEdge == this)
        mpDestinationPort->mpEdge = nullptr;
    if (mpSourcePort != nullptr && mpSourcePort->mpEdge == this)
        mpSourcePort->mpEdge = nullptr;
    mpDestination = mpSource = nullptr;
    mpDestinationPort = mpSourcePort = nullptr;
}

// ---- Filter ----

Filter::Filter() : Base(GraphComponentKind::Filter) {
    // Inside a constructor a virtual call would not reach a derived override, so each class
    // declares its own ports. Running it again later only renames them.
    Filter::registerPorts();
}

void Filter::registerProperties(DvPropertyList* list) {
    Base::registerProperties(list);
    list->append(DvProperty(this, "mColor", GraphPT::Color, 0, &mColor));
}

void Filter::registerPorts() {
    // Declaration order is also the order in which the patch file stores the port images.
    declarePort(mInputColor, GraphPortKind::Input, "mInputColor");
    declarePort(mFunction, GraphPortKind::Input, "mFunction");
}

// ---- Color ----

Color::Color() : Base(GraphComponentKind::Color) {
    Color::registerPorts();
}

void Color::registerProperties(DvPropertyList* list) {
    Base::registerProperties(list);
    list->append(DvProperty(this, "mColor", GraphPT::Color, 0, &mColor));
}

void Color::registerPorts() {
    declarePort(mInputR, GraphPortKind::Input, "mInputR");
    declarePort(mInputG, GraphPortKind::Input, "mInputG");
    declarePort(mInputB, GraphPortKind::Input, "mInputB");
    declarePort(mInputA, GraphPortKind::Input, "mInputA");
    declarePort(mOutput, GraphPortKind::Output, "mOutput");
}

// ---- Variable ----

Variable::Variable() : Base(GraphComponentKind::Value) {
    Variable::registerPorts();
}

void Variable::registerProperties(DvPropertyList* list) {
    Base::registerProperties(list);
    list->append(DvProperty(this, "mValue", GraphPT::Variable, 0, &mValue));
}

void Variable::registerPorts() {
    declarePort(mOutput, GraphPortKind::Output, "mOutput");
}

// ---- the arithmetic nodes ----

Arithmetic::Arithmetic(Operation operation, f32 rightDefault)
    : Base(GraphComponentKind::Arithmetic), mOperation(operation), mRightDefault(rightDefault) {
    // The left operand starts as 0.0 and the right one as mRightDefault when their ports have no
    // edge.
    Arithmetic::registerPorts();
}

void Arithmetic::registerPorts() {
    declarePort(mInputA, GraphPortKind::Input, "mInputA");
    declarePort(mInputB, GraphPortKind::Input, "mInputB");
    declarePort(mOutput, GraphPortKind::Output, "mOutput");
}

// Lists the base entries too, so the overrides that call this must not call
// Base::registerProperties as well.
void Arithmetic::registerValue(DvPropertyList* list, u32 attributes) {
    Base::registerProperties(list);
    list->append(DvProperty(this, "mValue", GraphPT::Variable, attributes, &mValue));
}

Add::Add() : Arithmetic(&VariableValue::add, 0.0f) {}

void Add::registerProperties(DvPropertyList* list) {
    // Without Transient the result is carried over when a patch is loaded.
    registerValue(list, GraphPA::Bookkeeping);
}

Sub::Sub() : Arithmetic(&VariableValue::sub, 0.0f) {}

void Sub::registerProperties(DvPropertyList* list) {
    // Transient makes copyGptValues pass the result over, so a loaded node keeps its own initial
    // value.
    registerValue(list, GraphPA::Bookkeeping | GraphPA::Transient);
}

Mul::Mul() : Arithmetic(&VariableValue::mul, 0.0f) {}

void Mul::registerProperties(DvPropertyList* list) {
    registerValue(list, GraphPA::Bookkeeping | GraphPA::Transient);
}

// With 6 on the left and no right edge, div receives (6, 1) and not (6, 0).
Div::Div() : Arithmetic(&VariableValue::div, 1.0f) {}

void Div::registerProperties(DvPropertyList* list) {
    registerValue(list, GraphPA::Bookkeeping | GraphPA::Transient);
}

// ---- Oscillator ----

Oscillator::Oscillator() : Base(GraphComponentKind::Value) {
    // Shares the kind Value with Variable, so telling the two apart takes a comparison of class
    // records, not of kind().
    Oscillator::registerPorts();
}

void Oscillator::registerProperties(DvPropertyList* list) {
    Base::registerProperties(list);
    list->append(DvProperty(this, "mOscillator", GraphPT::Oscillator, 0, &mOscillator));
}

void Oscillator::registerPorts() {
    declarePort(mOutput, GraphPortKind::Output, "mOutput");
}

// ---- BaseMap ----

BaseMap::BaseMap() : Base(GraphComponentKind::Texture) {
    BaseMap::registerPorts();
}

BaseMap::~BaseMap() {
    setBaseMap(nullptr);
    // Must run here: mInFunc and mOutFunc no longer exist when ~Base calls it.
    destroyEdges();
}

void BaseMap::registerProperties(DvPropertyList* list) {
    using B = BaseMap;
    Base::registerProperties(list);
    // Goes through accessors instead of the member's address, so that a write ends in setBaseMap
    // and the reference count follows.
    list->append(DvProperty(this, "mpBaseMap", "resource",
                            propertyGetter<GraphPT::Custom, &B::getBaseMapResource>(),
                            propertySetter<GraphPT::Custom, &B::setBaseMapResource>()));
}

void BaseMap::registerPorts() {
    declarePort(mInFunc, GraphPortKind::Input, "mInFunc");
    declarePort(mOutFunc, GraphPortKind::Output, "mOutFunc");
}

void BaseMap::setBaseMap(cResource* resource) {
    rTexture* texture = resource != nullptr && resource->isKindOf(&rTexture::sDTI)
                            ? static_cast<rTexture*>(resource)
                            : nullptr;
    // Setting the texture already held leaves its count alone.
    if (texture == mpBaseMap)
        return;
    // Going from texture A to texture B adds one to B and then takes one from A, so the node holds
    // one reference throughout.
    if (texture != nullptr)
        cResource::addRef(texture);
    if (mpBaseMap != nullptr)
        cResource::release(mpBaseMap);
    mpBaseMap = texture;
}

// The caller supplies the storage because the member is an rTexture* and cannot be handed out as a
// cResource*. No reference is added.
cResource** BaseMap::getBaseMapResource(cResource** scratch) const {
    *scratch = mpBaseMap;
    return scratch;
}

} // namespace nGraphComponent
