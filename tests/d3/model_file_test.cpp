// The model text file as outside input: the bytes written, written out here
// by hand from the layout (CR LF lines, " %10.4f" values), and what the
// reader makes of files it did not write.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "graphics/model.h"

namespace {

// Lays out one item's ten values as the writer should: a space, then the text padded on the left
// to ten characters, so "1.0000" becomes five spaces and the digits. Longer text such as
// "16711680.0000" (13 characters) stays whole; the size test also keeps the unsigned subtraction
// from wrapping. Slots not given are filled with zeros up to ten.
std::string Values(std::initializer_list<const char*> given) {
    std::string out;
    int n = 0;
    for (const char* v : given) {
        std::string text = v;
        out += " " + std::string(text.size() < 10 ? 10 - text.size() : 0, ' ') + text;
        ++n;
    }
    for (; n < 10; ++n)
        out += "     0.0000";
    return out;
}

// Item values are 32-bit words, and this reads one as float bits through memcpy, which avoids an
// aliasing cast. Use it for float slots only; integer slots are compared as plain words.
float F(const ModelItem& item, int i) {
    float f;
    std::memcpy(&f, &item.values[i], 4);
    return f;
}

class ModelFile : public ::testing::Test {
protected:
    void SetUp() override { id_ = Model_Create(); }
    // Also removes the second model one test creates, so no model outlives its test.
    void TearDown() override { Model_DestroyAll(); }
    CModel3D* Model() { return Model_Get(id_); }
    bool Read(const std::string& text) { return Model_ReadText(Model(), text.data(), text.size()); }
    int id_ = -1;
};

TEST_F(ModelFile, VertexSavesByteExact) {
    const double vertex[10] = {1, 2, 3};
    Model_AddItem(id_, 2, vertex);
    const std::string expected = "100\r\n1\r\n2     1.0000     2.0000     3.0000" + std::string() +
                                 "     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000\r\n";
    EXPECT_EQ(Model_WriteText(Model()), expected);

    char path[] = "/tmp/model_file_testXXXXXX";
    // mkstemp fills in the X characters, so the path must be a writable array. The descriptor is
    // closed at once because Save and Load open the file by name.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(Model_Save(id_, path));
    std::ifstream in(path, std::ios::binary);
    const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, expected);
    // The model still holds its vertex here, so a count of 1 afterwards shows that loading
    // replaces the items instead of appending.
    EXPECT_TRUE(Model_Load(id_, path));
    ASSERT_EQ(Model()->itemCount, 1);
    EXPECT_EQ(F(*Model()->items[0], 2), 3.0f);
    std::remove(path);
    EXPECT_FALSE(Model_Load(id_, path));
    EXPECT_FALSE(Model_Save(id_, "/nonexistent-folder/x/model.txt"));
}

TEST_F(ModelFile, IntegerFieldsAreWrittenAsWholeNumbers) {
    // Slots 8 and 9 of kind 11 and slot 3 of kind 3 are stored as integers, yet the text gives
    // them four decimals like the rest.
    const double cylinder[10] = {0, 0, 0, 10, 20, 30, 1, 2, 1, 24};
    Model_AddItem(id_, 11, cylinder);
    const double coloured[10] = {1, 2, 3, 16711680, 0.5};
    Model_AddItem(id_, 3, coloured);
    const std::string expected = "100\r\n2\r\n11" +
                                 Values({"0.0000", "0.0000", "0.0000", "10.0000", "20.0000", "30.0000", "1.0000",
                                         "2.0000", "1.0000", "24.0000"}) +
                                 "\r\n3" + Values({"1.0000", "2.0000", "3.0000", "16711680.0000", "0.5000"}) + "\r\n";
    EXPECT_EQ(Model_WriteText(Model()), expected);
    // Read back: the same items, integers as integers.
    const std::string text = Model_WriteText(Model());
    const int other = Model_Create();
    ASSERT_TRUE(Model_ReadText(Model_Get(other), text.data(), text.size()));
    CModel3D* copy = Model_Get(other);
    ASSERT_EQ(copy->itemCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(copy->items[i]->kind, Model()->items[i]->kind);
        // 40 bytes are the ten 4-byte words, so this compares exact bits, whether a slot holds a
        // float or an integer.
        EXPECT_EQ(std::memcmp(copy->items[i]->values, Model()->items[i]->values, 40), 0) << i;
    }
    // Compared as a raw word: had the reader stored 24 as a float, the word would be 0x41C00000.
    EXPECT_EQ(copy->items[0]->values[9], 24u);
    EXPECT_EQ(copy->items[1]->values[3], 16711680u);
}

TEST_F(ModelFile, ShortLineLoadsAVertex) {
    ASSERT_TRUE(Read("100\n1\n2 1 2 3\n"));
    ASSERT_EQ(Model()->itemCount, 1);
    EXPECT_EQ(Model()->items[0]->kind, 2);
    EXPECT_EQ(F(*Model()->items[0], 0), 1.0f);
    EXPECT_EQ(F(*Model()->items[0], 1), 2.0f);
    EXPECT_EQ(F(*Model()->items[0], 2), 3.0f);
    EXPECT_EQ(F(*Model()->items[0], 3), 0.0f);
}

TEST_F(ModelFile, ValuesCarryOverBetweenShortLines) {
    // The second line gives slot 0 only, so slots 1 to 3 keep 2, 3 and 4.5 from the line before.
    ASSERT_TRUE(Read("100\r\n2\r\n2 1 2 3 4.5\r\n2 7\r\n"));
    ASSERT_EQ(Model()->itemCount, 2);
    EXPECT_EQ(F(*Model()->items[1], 0), 7.0f);
    EXPECT_EQ(F(*Model()->items[1], 1), 2.0f);
    EXPECT_EQ(F(*Model()->items[1], 3), 4.5f);
}

TEST_F(ModelFile, WrongFirstLineLoadsNothing) {
    const double vertex[10] = {1, 2, 3};
    Model_AddItem(id_, 2, vertex);
    // A refused text still empties the model: the vertex added above is gone.
    EXPECT_FALSE(Read("101\r\n1\r\n2 1 2 3\r\n"));
    EXPECT_EQ(Model()->itemCount, 0);
    // The first line must match exactly; even a leading space before 100 is refused.
    EXPECT_FALSE(Read(" 100\n1\n2 1 2 3\n"));
    EXPECT_FALSE(Read(""));
}

TEST_F(ModelFile, CountNeverOutgrowsTheLines) {
    // Neither the claimed two thousand million items nor the empty lines may reserve space; only
    // the one filled line counts.
    ASSERT_TRUE(Read("100\n2000000000\n2 1 2 3\n\n\n"));
    EXPECT_EQ(Model()->itemCount, 1);
    EXPECT_LE(Model()->itemCapacity, 1);
    // A negative count is a successful read of no items, although an item line follows.
    ASSERT_TRUE(Read("100\n-5\n2 1 2 3\n"));
    EXPECT_EQ(Model()->itemCount, 0);
    // The last line counts even without a line end, and a count above the lines present is cut
    // down to them.
    ASSERT_TRUE(Read("100\n3\n2 1 2 3"));
    EXPECT_EQ(Model()->itemCount, 1);
}

TEST_F(ModelFile, UnknownKindsAreKeptAndNumbersAreLocaleFree) {
    ASSERT_TRUE(Read("100\n2\n99 1.5 2,5\nx 1 2\n"));
    ASSERT_EQ(Model()->itemCount, 2);
    EXPECT_EQ(Model()->items[0]->kind, 99);
    EXPECT_EQ(F(*Model()->items[0], 0), 1.5f);
    // "2,5" reads as 2, as the C scanner reads it in its own locale.
    EXPECT_EQ(F(*Model()->items[0], 1), 2.0f);
    // No kind on the line: a zero item with the carried values.
    EXPECT_EQ(Model()->items[1]->kind, 0);
    EXPECT_EQ(F(*Model()->items[1], 0), 1.5f);
    // Unknown kinds write back as they were read.
    EXPECT_EQ(Model_WriteText(Model()).substr(8, 13), "99     1.5000");
}

TEST_F(ModelFile, HugeIntegerFieldsStayDefined) {
    // Converting 1e30 to a 32-bit integer is undefined in C++, so the reader has to clamp: too
    // large gives the highest signed value, too small the lowest.
    ASSERT_TRUE(Read("100\n1\n11 0 0 0 1 1 1 1 1 1e30 -1e30\n"));
    EXPECT_EQ(Model()->items[0]->values[8], 0x7FFFFFFFu);
    EXPECT_EQ(Model()->items[0]->values[9], 0x80000000u);
}

}  // namespace
