/*
 * The structs hand their fields to the list by address, so a property refers to the object that
 * registered it and must not outlive it. CopyNode holds CopyLeaf in its embedded, shared and owned
 * members alike, so it is the property type and attribute, not the class, that tell them apart.
 */
#pragma once

// Small registered classes whose properties exercise the object copy: a value, an embedded object,
// a shared reference, an owned reference and an indexed value.

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"

struct CopyLeaf : DvObject {
    DV_DECLARE_CLASS(CopyLeaf)
public:
    void registerProperties(DvPropertyList* list) override {
        list->append(DvProperty(this, "value", PropertyType::U32, 0, &value));
    }
    u32 value = 0;
};

struct CopyOther : DvObject {
    DV_DECLARE_CLASS(CopyOther)
public:
    void registerProperties(DvPropertyList* list) override {
        list->append(DvProperty(this, "ver", PropertyType::U16, PropertyAttribute::Transient, &ver));
    }
    u16 ver = 7;
};

struct CopyNode : DvObject {
    DV_DECLARE_CLASS(CopyNode)
public:
    // Frees owned but not shared: two nodes holding the same owned pointer would delete it twice.
    ~CopyNode() override { delete owned; }
    void registerProperties(DvPropertyList* list) override {
        list->append(DvProperty(this, "number", PropertyType::S32, 0, &number));
        list->append(DvProperty(this, "embedded", PropertyType::Class, 0, &embedded));
        list->append(
            DvProperty(this, "shared", PropertyType::ClassRef, PropertyAttribute::ReferenceOnly, &shared));
        list->append(DvProperty(this, "owned", PropertyType::ClassRef, 0, &owned));
        // The 3 must match the length of table, which decays to the address of its first element.
        list->append(DvProperty(this, "table", PropertyType::U32, PropertyAttribute::Array, table, 3));
        list->append(DvProperty(this, "skipped", PropertyType::U32, 0x4000, &skipped));
    }
    s32 number = 0;
    CopyLeaf embedded;
    CopyLeaf* shared = nullptr;
    CopyLeaf* owned = nullptr;
    u32 table[3] = {};
    u32 skipped = 0;
};

void registerCopyTestClasses();
