// The two families register in the documented order with the documented
// argument counts: the lists below are the family tables as published,
// parsed rather than restated, so a slip in either shows.
#include <sstream>

#include "builtins_test_util.h"

namespace {

// One registered name with its argument count. The equality operator lets whole vectors be
// compared in a single expectation, so order, names, counts and length are checked together.
struct Entry {
    std::string name;
    int argCount;
    bool operator==(const Entry& other) const { return name == other.name && argCount == other.argCount; }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print an entry as
// "name count" when a comparison fails. It therefore has to stay in the same namespace as Entry.
void PrintTo(const Entry& entry, std::ostream* os) {
    *os << entry.name << " " << entry.argCount;
}

// "name count, name count, ..." as the registration order is written down.
std::vector<Entry> Parse(const char* list) {
    std::vector<Entry> entries;
    std::stringstream all(list);
    std::string item;
    // Splitting at the comma leaves a space in front of every item but the first. The formatted
    // reads below skip it, so " is_real 1" gives the name "is_real" and the count 1.
    while (std::getline(all, item, ',')) {
        std::stringstream fields(item);
        Entry entry;
        fields >> entry.name >> entry.argCount;
        entries.push_back(entry);
    }
    return entries;
}

// The adjacent literals join into one string, so each line but the last must end in a comma and a
// space, or two entries would run together. A count of -1 stands for a builtin that takes a
// varying number of arguments; choose, for example, is called with four and with five in the
// random tests.
constexpr const char* kMathOrder =
    "is_bool 1, is_real 1, is_string 1, is_array 1, is_undefined 1, is_int32 1, is_int64 1, is_ptr 1, is_vec3 1, "
    "is_vec4 1, is_matrix 1, array_length_1d 1, array_length_2d 2, array_height_2d 1, array_get 2, array_set 3, "
    "array_set_pre 3, array_set_post 3, array_get_2D 2, array_set_2D 3, array_set_2D_pre 3, array_set_2D_post 3, "
    "random 1, random_range 2, irandom 1, irandom_range 2, random_use_old_version 1, random_set_seed 1, "
    "random_get_seed 0, randomize 0, abs 1, round 1, floor 1, ceil 1, sign 1, frac 1, sqrt 1, sqr 1, exp 1, ln 1, "
    "log2 1, log10 1, sin 1, cos 1, tan 1, arcsin 1, arccos 1, arctan 1, arctan2 2, dsin 1, dcos 1, dtan 1, "
    "darcsin 1, darccos 1, darctan 1, darctan2 2, degtorad 1, radtodeg 1, power 2, logn 2, min -1, max -1, min3 3, "
    "max3 3, mean -1, median -1, choose -1, clamp 3, lerp 3, real 1, string 1, int64 1, ptr 1, string_format 3, "
    "chr 1, ansi_char 1, ord 1, string_length 1, string_pos 2, string_copy 3, string_char_at 2, string_ord_at 2, "
    "string_byte_length 1, string_byte_at 2, string_set_byte_at 3, string_delete 3, string_insert 3, "
    "string_lower 1, string_upper 1, string_repeat 2, string_letters 1, string_digits 1, string_lettersdigits 1, "
    "string_replace 3, string_replace_all 3, string_count 2, point_distance 4, point_direction 4, lengthdir_x 2, "
    "lengthdir_y 2, point_distance_3d 6, dot_product 4, dot_product_normalised 4, dot_product_3d 6, "
    "dot_product_3d_normalised 6, math_set_epsilon 1, math_get_epsilon 0, angle_difference 1";

// The misc family is split into a head and a tail because the external names, when they are
// registered, go between the two. These four entries take the ids 0 to 3.
constexpr const char* kMiscHead = "event_inherited 0, event_perform 2, event_user 1, event_perform_object 3";

// Twenty-one entries: three general ones, then a define and a call for each of the suffixes 0 to
// 8. The id expected for window_handle in the externals test depends on this number.
constexpr const char* kExternals =
    "external_define -1, external_call -1, external_free 1, external_define0 3, external_call0 1, "
    "external_define1 4, external_call1 2, external_define2 5, external_call2 3, external_define3 6, "
    "external_call3 4, external_define4 7, external_call4 5, external_define5 3, external_call5 6, "
    "external_define6 3, external_call6 7, external_define7 3, external_call7 8, external_define8 3, "
    "external_call8 9";

// Starts with window_handle, the name whose id the tests look up to see whether anything was put
// in front of it.
constexpr const char* kMiscTail =
    "window_handle 0, window_device 0, show_debug_message 1, show_debug_overlay 1, set_program_priority 1, "
    "set_application_title 1, alarm_set 2, alarm_get 1, variable_global_exists 1, variable_global_get 1, "
    "variable_global_array_get 2, variable_global_array2_get 3, variable_global_set 2, "
    "variable_global_array_set 3, variable_global_array2_set 4, variable_local_exists 1, variable_local_get 1, "
    "variable_local_array_get 2, variable_local_array2_get 3, variable_local_set 2, variable_local_array_set 3, "
    "variable_local_array2_set 4, clipboard_has_text 0, clipboard_set_text 1, clipboard_get_text 0";

// The date builtins in their table's order, each with the number of arguments its row lists.
constexpr const char* kDates =
    "date_current_datetime 0, date_current_date 0, date_current_time 0, date_create_datetime 6, "
    "date_create_date 3, date_create_time 3, date_valid_datetime 6, date_valid_date 3, date_valid_time 3, "
    "date_inc_year 2, date_inc_month 2, date_inc_week 2, date_inc_day 2, date_inc_hour 2, date_inc_minute 2, "
    "date_inc_second 2, date_get_year 1, date_get_month 1, date_get_week 1, date_get_day 1, date_get_hour 1, "
    "date_get_minute 1, date_get_second 1, date_get_weekday 1, date_get_day_of_year 1, date_get_hour_of_year 1, "
    "date_get_minute_of_year 1, date_get_second_of_year 1, date_year_span 2, date_month_span 2, "
    "date_week_span 2, date_day_span 2, date_hour_span 2, date_minute_span 2, date_second_span 2, "
    "date_compare_datetime 2, date_compare_date 2, date_compare_time 2, date_date_of 1, date_time_of 1, "
    "date_datetime_string 1, date_date_string 1, date_time_string 1, date_days_in_month 1, "
    "date_days_in_year 1, date_leap_year 1, date_is_today 1, date_set_timezone 1, date_get_timezone 0";

// Reads the registry back by index from 0, which gives the entries in registration order, in the
// same form that Parse produces.
std::vector<Entry> Registered() {
    std::vector<Entry> entries;
    for (int i = 0; i < Builtin_Count(); ++i) {
        const BuiltinFunction* entry = Builtin_Entry(i);
        entries.push_back({entry->name, entry->argCount});
    }
    return entries;
}

// Parses each list and appends the results in the order given, so the order of the arguments is
// the registration order a test expects.
std::vector<Entry> Join(std::initializer_list<const char*> lists) {
    std::vector<Entry> all;
    for (const char* list : lists) {
        std::vector<Entry> part = Parse(list);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Stands in for the real registration of the external calls. The routines are null because the
// test that installs it compares names and counts and calls nothing.
void RegisterExternalsForTest() {
    for (const Entry& entry : Parse(kExternals))
        Builtin_Register(entry.name.c_str(), nullptr, entry.argCount);
}

// The registry and the external hook are shared by the whole process. Each test therefore starts
// from an empty registry and leaves both cleared, otherwise ids would be offset by entries from an
// earlier test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { Builtin_FreeAll(); }
    void TearDown() override {
        Builtin_FreeAll();
        Misc_SetExternalRegistration(nullptr);
    }
};

TEST_F(RegistryTest, MathFamilyInPublishedOrder) {
    Math_RegisterFunctions();
    std::vector<Entry> expected = Parse(kMathOrder);
    // Checks the parsed list itself first, so an entry lost while editing the string shows up as a
    // wrong size and not as a long mismatch.
    ASSERT_EQ(expected.size(), 108u);
    EXPECT_EQ(Registered(), expected);
}

TEST_F(RegistryTest, MiscFamilyWithoutExternalCalls) {
    Misc_RegisterFunctions();
    std::vector<Entry> expected = Join({kMiscHead, kMiscTail, kDates});
    ASSERT_EQ(Parse(kDates).size(), 49u);
    EXPECT_EQ(Registered(), expected);
    // window_handle follows event_perform_object directly.
    int32_t id = -1;
    // Asserted, because the id below means nothing if the name was not found.
    ASSERT_TRUE(Builtin_Find("window_handle", &id));
    EXPECT_EQ(id, 4);
}

TEST_F(RegistryTest, ExternalNamesGoBetweenEventsAndWindow) {
    // The hook has to be in place before the misc family registers, since it is during that call
    // that the external names are added.
    Misc_SetExternalRegistration(RegisterExternalsForTest);
    Misc_RegisterFunctions();
    EXPECT_EQ(Registered(), Join({kMiscHead, kExternals, kMiscTail, kDates}));
    int32_t id = -1;
    ASSERT_TRUE(Builtin_Find("window_handle", &id));
    // Four event entries and 21 external ones come first, so the id moves from 4 to 25.
    EXPECT_EQ(id, 4 + 21);
}

TEST_F(RegistryTest, FamiliesFollowEachOther) {
    Math_RegisterFunctions();
    Misc_RegisterFunctions();
    // Math is registered first here, so its entries take the lowest ids and the misc head follows
    // the last of them. No external hook is set, hence no external names in the expected list.
    EXPECT_EQ(Registered(), Join({kMathOrder, kMiscHead, kMiscTail, kDates}));
    for (int i = 0; i < Builtin_Count(); ++i) {
        // Every name has a routine, the runner's placeholders included.
        EXPECT_NE(Builtin_Entry(i)->routine, nullptr) << Builtin_Entry(i)->name;
    }
}

}  // namespace
