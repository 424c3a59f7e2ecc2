#pragma once

// Model resources for the model tests, loaded from files the model file builder writes.

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace model_test {

// A new model loaded from `builder`'s file, owned by `models`; a refused file fails the test.
inline rModel* loadModel(std::vector<std::unique_ptr<rModel>>& models,
                         const model_fixtures::ModFileBuilder& builder) {
    const std::vector<u8> bytes = builder.build().bytes;
    models.push_back(std::make_unique<rModel>());
    rModel* model = models.back().get();
    DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                          DvMemoryStream::kModeReadable);
    EXPECT_TRUE(model->load(&stream));
    return model;
}

} // namespace model_test
