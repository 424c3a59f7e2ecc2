"""The checker on small trees: a duplicate name and a bare offset are found, a clean tree passes."""

import pathlib
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

import check_board_names as checker  # noqa: E402

HEADER = """\
    struct WorkRamGlobals {
        static constexpr s32 kFrameCounter = 0x81; // byte
        static constexpr s32 kEntryLock = 0x8F;    // byte
        static constexpr s32 kTaskTable = -0x7E7C, kRunningTaskSlot = -0x7C78;
    };
"""

CLEAN_USER = """\
    void f() {
        setByteAt(WorkRamGlobals::kEntryLock, 1);
        const u8 frame = byteAt(WorkRamGlobals::kFrameCounter);
        // The test task's scratch: the address is the point.
        setWram8(0x7F00, frame);
        const BoardAddress first = record.at(0x10); // another type's at()
    }
"""


class CheckerTest(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                path = pathlib.Path(root) / "game" / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(textwrap.dedent(text))
            return checker.check(root)

    def test_a_clean_tree_passes(self):
        self.assertEqual(self.check({"program/base/work_ram_globals.h": HEADER, "program/flow/user.cpp": CLEAN_USER}),
                         [])

    def test_an_offset_under_two_names_is_found_with_both_lines(self):
        twice = HEADER.replace("    };", "        static constexpr s32 kVblankCount = 0x81;\n    };")
        errors = self.check({"program/base/work_ram_globals.h": twice})
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("0x81 has two names", errors[0])
        self.assertIn("kFrameCounter at game/program/base/work_ram_globals.h:2", errors[0])
        self.assertIn("kVblankCount at game/program/base/work_ram_globals.h:5", errors[0])

    def test_a_loose_constant_repeating_an_offset_is_found(self):
        errors = self.check({"program/base/work_ram_globals.h": HEADER,
                             "program/flow/local.h": "inline constexpr s32 kLock = 0x8F;\n"})
        self.assertEqual(errors, ["game/program/flow/local.h:1: kLock is a second name for work RAM "
                                  "(offsets from A5) kEntryLock (0x8f)"])

    def test_a_name_for_two_offsets_is_found(self):
        errors = self.check({"program/base/work_ram_globals.h": HEADER,
                             "program/flow/more.h": "struct WorkRamGlobals {\n    static constexpr s32 kEntryLock = 0x90;\n};\n"})
        self.assertTrue(any("kEntryLock names two offsets" in e for e in errors), errors)

    def test_a_bare_offset_is_found_and_a_marked_one_passes(self):
        user = CLEAN_USER.replace("setByteAt(WorkRamGlobals::kEntryLock, 1);", "setByteAt(0x8F, 1);\n    wordAt(-0x7C78);")
        errors = self.check({"program/base/work_ram_globals.h": HEADER, "program/flow/user.cpp": user})
        self.assertEqual(len(errors), 2, errors)
        self.assertTrue(errors[0].startswith("game/program/flow/user.cpp:2: setByteAt(0x8F)"), errors)
        self.assertTrue(errors[1].startswith("game/program/flow/user.cpp:3: wordAt(-0x7C78)"), errors)

    def test_a_struct_of_globals_outside_the_block_is_found(self):
        errors = self.check({"program/base/work_ram_globals.h": HEADER,
                             "program/flow/fade.h": "struct FadeGlobals {\n    static constexpr s32 kRunning = 0x181;\n};\n"})
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("struct FadeGlobals is not a block of its own", errors[0])


    def test_a_record_field_on_the_head_is_found_unless_marked_an_overlay(self):
        records = """\
            struct ObjectHeader {
                static constexpr u32 kActive = 0x00; // byte
                static constexpr u32 kPosX = 0x10;   // long
            };
            struct EffectField : ObjectHeader {
                static constexpr u32 kAnchor = 0x10; // word
                static constexpr u32 kCounter = 0x10; // overlay: byte, the palette types' counter
            };
        """
        errors = self.check({"program/base/object_records.h": records})
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("effect object: offset 0x10 has two names", errors[0])
        self.assertIn("kAnchor", errors[0])
        self.assertNotIn("kCounter", errors[0])

    def test_each_effect_type_is_a_block_over_the_family(self):
        records = """\
            struct ObjectHeader {
                static constexpr u32 kActive = 0x00; // byte
            };
            struct EffectField : ObjectHeader {
                static constexpr u32 kParent = 0x38; // word
            };
            struct SparkField : EffectField {
                static constexpr u32 kFlashFrames = 0x3B; // byte
            };
            struct RingField : EffectField {
                static constexpr u32 kOwnerSlot = 0x3B; // byte: another type's use of the byte
                static constexpr u32 kFollowed = 0x38;  // word
                static constexpr u32 kMode = 0x00;      // overlay: byte, over kActive
            };
        """
        errors = self.check({"program/effects/effect_type_fields.h": records})
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("effect type RingField: offset 0x38 has two names", errors[0])
        self.assertIn("kParent", errors[0])
        self.assertIn("kFollowed", errors[0])

    def test_a_bare_record_offset_is_found(self):
        errors = self.check({"program/players/user.cpp": "void f() { setSelf8(0x2A5, 1); }\n"})
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("setSelf8(0x2A5) reads player record by a bare offset", errors[0])

    def test_a_record_field_by_a_bare_offset_is_found(self):
        user = """\
            void f(BoardAddress record, BoardAddress table, u32 i) {
                write8(gCpu.A4 + 0x3C, 1);
                const u8 code = read8(read32(record + PlayerField::kFramePointer) + 0x0D);
                write16(record + 0x36, wordFromAddress(table));
                addToByte(gCpu.A6 + 0x101, 1);
            }
        """
        errors = self.check({"program/flow/user.cpp": user})
        self.assertEqual(len(errors), 4, errors)
        for line, form in [(2, "write8(... + 0x3C)"), (3, "read8(... + 0x0D)"), (4, "write16(... + 0x36)"),
                           (5, "A6 + 0x101")]:
            self.assertTrue(any(e.startswith(f"game/program/flow/user.cpp:{line}: {form} reaches a record field")
                                for e in errors), (line, form, errors))

    def test_offsets_outside_the_address_and_marked_lines_pass(self):
        user = """\
            void f(BoardAddress record, BoardAddress table, u32 i, u16 first) {
                write8(record + ObjectHeader::kActive, 1);
                write16(table + 4 * i, static_cast<u16>(first + 0x10 * i));
                const u16 x = static_cast<u16>(read16(record + ObjectHeader::kX) + 0xE0);
                write16(table + 0x10 * i, x);
                // The test block's scratch: the address is the point.
                write8(record + 0x7F, 0);
            }
        """
        self.assertEqual(self.check({"program/flow/user.cpp": user}), [])

    def test_tests_are_scanned_as_the_code_is(self):
        test = "void f(BoardAddress e) { write8(e + 0x3C, 1); }\n"
        self.assertEqual(len(self.check({"program/flow/tests/user_test.cpp": test})), 1)
        self.assertEqual(len(self.check({"program/flow/tests/row_scroll_test.cpp": test})), 1)
        self.assertEqual(len(self.check({"shell/tests/user_test.cpp": test})), 1)
        self.assertEqual(len(self.check({"program/flow/user.cpp": test})), 1)
        self.assertEqual(len(self.check({"program/effects/tests/user_test.cpp": test})), 1)

    def test_a_list_of_offsets_with_a_bare_one_is_found(self):
        user = """\
            void f() {
                clearBytesAt({WorkRamGlobals::kEntryLock,
                              0xBA, WorkRamGlobals::kFrameCounter});
                clearLongsAt(WorkRamGlobals::kEntryLock, 0x18);
                for (u32 f : {PlayerField::kWins, 0x131u, PlayerField::kStreak})
                    setSelf8(f, 0);
                for (s32 w : {0x04, 0x08})
                    setWordAt(w, 0);
                static constexpr u32 kBytes[] = {0x68, 0x5B};
                for (const u32 offset : kBytes)
                    write8(gCpu.A6 + offset, 0);
            }
        """
        errors = self.check({"program/base/work_ram_globals.h": HEADER, "program/flow/user.cpp": user})
        expected = [(3, "clearBytesAt({... 0xBA ...})"), (4, "clearLongsAt(... 0x18 ...)"),
                    (5, "{... 0x131u ...} beside named fields"), (7, "{... 0x04 ...} walked as offsets"),
                    (7, "{... 0x08 ...} walked as offsets"), (9, "{... 0x68 ...} walked as offsets"),
                    (9, "{... 0x5B ...} walked as offsets")]
        self.assertEqual(len(errors), len(expected), errors)
        for line, form in expected:
            self.assertTrue(any(e.startswith(f"game/program/flow/user.cpp:{line}: {form} leaves an offset bare")
                                for e in errors), (line, form, errors))

    def test_a_field_of_a_work_ram_block_by_a_bare_offset_is_found(self):
        user = """\
            void f(s32 block, u32 k) {
                setWordAt(WorkRamGlobals::kEntryLock + 0x12, 1);
                const u16 y = wordAt(block + 0x16);
                setWordAt(WorkRamGlobals::kEntryLock + 0x80 * k + ScrollLayerField::kShownX, y);
                // The test's scratch block: the address is the point.
                setWordAt(WorkRamGlobals::kEntryLock + 0x20, 0);
            }
        """
        errors = self.check({"program/base/work_ram_globals.h": HEADER, "program/flow/user.cpp": user})
        self.assertEqual(len(errors), 2, errors)
        self.assertTrue(errors[0].startswith("game/program/flow/user.cpp:2: setWordAt(... + 0x12) reaches a field"),
                        errors)
        self.assertTrue(errors[1].startswith("game/program/flow/user.cpp:3: wordAt(... + 0x16) reaches a field"),
                        errors)

    def test_lists_that_are_not_offsets_and_marked_lists_pass(self):
        user = """\
            const Row kRows[] = {
                {"kWins", PlayerField::kWins, 0x126, 1, Kind::Field},
            };
            const Pair kPair = {PlayerField::kWins, 0x10};
            void f() {
                clearBytesAt({WorkRamGlobals::kEntryLock, WorkRamGlobals::kFrameCounter});
                clearLongsAt(WorkRamGlobals::kEntryLock, WorkRamGlobals::kFrameCounter);
                for (u32 n : {1, 2, 3})
                    setSelf8(n, 0);
                for (u16 value : {0x10, 0x20})
                    write16(table, value);
                // The board's scratch bytes: the address is the point.
                for (s32 w : {0x7F00, 0x7F02})
                    setWordAt(w, 0);
            }
        """
        self.assertEqual(self.check({"program/flow/user.cpp": user}), [])

    def test_a_declaration_broken_after_its_equals_sign_is_read(self):
        records = """\
            struct ObjectHeader {
                static constexpr u32 kOwner = 0x36; // word
            };
            struct PlayerField : ObjectHeader {
                static constexpr u32 kTimer =
                    0x36; // word: a long comment that the formatter moved to the next line
            };
        """
        errors = self.check({"program/base/player_fields.h": records})
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("player record: offset 0x36 has two names", errors[0])
        self.assertIn("kTimer at game/program/base/player_fields.h:5", errors[0])


if __name__ == "__main__":
    unittest.main()
