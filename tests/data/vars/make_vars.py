#!/usr/bin/env python3
"""Writes the builtin-variable test games (vars.asm, and vars_e2e.asm for the
runner executable with the description vars_e2e.json) and their output
(vars.expected, vars_e2e.expected).

The game reads and writes every builtin variable through the interpreter and
prints what it reads with show_debug_message. The program is written below in
a compact form; the text each statement prints is written next to it by hand,
from the variables' rules (not from running them).

Compact form, one statement per line:
    run NAME           start a code entry that the test runs (in file order)
    code NAME          start a code entry the test does not run itself (an event handler)
    script NAME        start a script (scripts are numbered from 0 in file order)
    instance A B ...   instance variable names (in this order)
    global A B ...     global variable names (in this order)
    show EXPR => TEXT  print EXPR; in a run entry TEXT is the line expected
                       (a "quoted" TEXT keeps its blanks); elsewhere no TEXT
    do EXPR            evaluate EXPR, drop the value
    set REF EXPR       store EXPR in a variable
    return EXPR        leave a script with a value
    expect "TEXT"      a line printed at this point by other code (an event
                       handler, a script, an error report)
REF is NAME (self), NAME[I] (element I), global.NAME or global.NAME[I]; I is
an integer. EXPR is a number (nan too), a "string", a REF, add(A, B), ge(A, B)
or eq(A, B), or name(EXPR, ...), a call of a builtin or script by name;
script_execute_builtin(...) calls script_execute's builtin routine by index
(the test puts the index in place of @script_execute), where script_execute
by name is the interpreter's own call of the script.
"""

import os
import re
import sys

TOKEN = re.compile(r'\s*(?:(?P<num>-?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?|nan)|(?P<str>"(?:[^"\\]|\\.)*")'
                   r'|(?P<name>[A-Za-z_][\w.]*)|(?P<punct>[(),\[\]]))')
REF = re.compile(r'((?:global\.)?\w+)(?:\[(-?\d+)\])?')


def tokenize(text):
    tokens, at = [], 0
    text = text.strip()
    while at < len(text):
        m = TOKEN.match(text, at)
        if not m or m.end() == at:
            raise SyntaxError(f"cannot read {text[at:]!r}")
        kind = m.lastgroup
        tokens.append((kind, m.group(kind)))
        at = m.end()
    return tokens


def scoped(name):
    return name if name.startswith("global.") else "self." + name


class Emitter:
    def __init__(self):
        self.lines = []
        self.expected = []
        self.instance = []
        self.globals = []
        self.entry_kind = None

    def split_args(self, tokens, at):
        args = []
        while tokens[at] != ("punct", ")"):
            start, depth = at, 0
            while depth > 0 or tokens[at] not in (("punct", ","), ("punct", ")")):
                if tokens[at] in (("punct", "("), ("punct", "[")):
                    depth += 1
                elif tokens[at] in (("punct", ")"), ("punct", "]")):
                    depth -= 1
                at += 1
            args.append(tokens[start:at])
            if tokens[at] == ("punct", ","):
                at += 1
        return args, at + 1

    def whole(self, tokens):
        if self.expr(tokens, 0) != len(tokens):
            raise SyntaxError(f"trailing tokens in {tokens!r}")

    def expr(self, tokens, at):
        kind, text = tokens[at]
        if kind == "num":
            self.lines += [f"    push.d {text if text == 'nan' else repr(float(text))}", "    conv.d.v"]
            return at + 1
        if kind == "str":
            self.lines += [f"    push.s {text}", "    conv.s.v"]
            return at + 1
        if kind != "name":
            raise SyntaxError(f"unexpected {text!r}")
        if at + 1 < len(tokens) and tokens[at + 1] == ("punct", "("):
            args, end = self.split_args(tokens, at + 2)
            if text in ("add", "ge", "eq"):
                for arg in args:
                    self.whole(arg)
                self.lines.append("    add.v.v" if text == "add" else f"    set.v.v {text}")
                if text != "add":
                    self.lines.append("    conv.b.v")
                return end
            # The last argument is pushed first, so the first ends on top.
            for arg in reversed(args):
                self.whole(arg)
            callee = "@script_execute" if text == "script_execute_builtin" else text
            self.lines.append(f"    call.i {callee}, {len(args)}")
            return end
        if at + 1 < len(tokens) and tokens[at + 1] == ("punct", "["):
            kind_i, index = tokens[at + 2]
            if kind_i != "num" or tokens[at + 3] != ("punct", "]"):
                raise SyntaxError(f"bad index after {text}")
            self.lines += [f"    push.i {int(index)}", f"    push.v {scoped(text)}[]"]
            return at + 4
        self.lines.append(f"    push.v {scoped(text)}")
        return at + 1

    def statement(self, line):
        verb, _, rest = line.strip().partition(" ")
        if verb in ("run", "code", "script"):
            self.entry_kind = verb
            self.lines += ["", f".{'script' if verb == 'script' else 'code'} {rest.strip()}"]
            return
        if verb == "instance":
            self.instance += rest.split()
            return
        if verb == "global":
            self.globals += rest.split()
            return
        if verb == "expect":
            self.expected.append(parse_text(rest))
            return
        text = None
        if " => " in rest or rest.endswith(" =>"):
            rest, _, text = rest.partition(" =>")
            text = parse_text(text)
        if verb == "show" and self.entry_kind == "run" and text is None:
            raise SyntaxError(f"no expected text for {line.strip()!r}")
        if text is not None and (verb != "show" or self.entry_kind != "run"):
            raise SyntaxError(f"expected text outside a run entry's show: {line.strip()!r}")
        self.lines.append(f"    ; {line.strip()}")
        if verb == "set":
            target, _, value = rest.strip().partition(" ")
            m = REF.fullmatch(target)
            if not m:
                raise SyntaxError(f"bad target {target!r}")
            self.whole(tokenize(value))
            if m.group(2) is None:
                self.lines.append(f"    pop.v.v {scoped(m.group(1))}")
            else:
                self.lines += [f"    push.i {int(m.group(2))}", f"    pop.v.v {scoped(m.group(1))}[]"]
            return
        self.whole(tokenize(rest))
        if verb == "show":
            self.lines += ["    call.i show_debug_message, 1", "    popz.v"]
            if text is not None:
                self.expected.append(text)
        elif verb == "do":
            self.lines.append("    popz.v")
        elif verb == "return":
            self.lines.append("    ret.v")
        else:
            raise SyntaxError(f"unknown statement {verb!r}")


def parse_text(text):
    text = text.strip()
    if text.startswith('"'):
        return bytes(text[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
    return text


def build(source):
    emitter = Emitter()
    for line in source.strip().splitlines():
        if line.strip() and not line.strip().startswith("#"):
            emitter.statement(line)
    head = ["; The builtin-variable test game, generated by make_vars.py; expected output in vars.expected."]
    if emitter.instance:
        head.append(".instance " + " ".join(emitter.instance))
    if emitter.globals:
        head.append(".global " + " ".join(emitter.globals))
    return "\n".join(head + emitter.lines) + "\n", "\n".join(emitter.expected) + "\n"


SOURCE = r'''
instance hp inv inv2 arr
global g_score g_list g_grid

run run_main
# ---- Position and motion of self (made at 10, 20) ----
show x => 10
show y => 20
show xstart => 10
show ystart => 20
show xprevious => 10
show yprevious => 20
set x 12.5
show x => 12.50
set y 20.25
show y => 20.25
set xprevious 1.25
show xprevious => 1.25
set yprevious -2
show yprevious => -2
set xstart 3
show xstart => 3
set ystart 4.75
show ystart => 4.75
show hspeed => 0
set hspeed 3
set vspeed -4
show speed => 5
show direction => 53.13
set direction 450
show direction => 90
show hspeed => 0
show vspeed => -5
set speed 2
show hspeed => 0
show vspeed => -2
set friction 0.5
show friction => 0.50
set gravity 0.25
show gravity => 0.25
show gravity_direction => 270
set gravity_direction 180
show gravity_direction => 180
show object_index => 0
show id => 100001

# ---- Alarms and flags ----
show alarm[1] => -1
set alarm[3] 7.5
show alarm[3] => 8
set alarm[12] 5
show alarm => 5
show alarm[0] => 5
set solid 0.5
show solid => 0
set solid 2
show solid => 1
set visible -1
show visible => 1
set visible 0.5
show visible => 0
set persistent 1
show persistent => 1
set depth -10.5
show depth => -10.50

# ---- Sprite, image and bounding box (sprite 0: 4 frames, 32x16, origin 8,4) ----
show sprite_index => -1
show image_number => 0
show sprite_width => 0
set sprite_index 0.4
show sprite_index => 0
show image_number => 4
show sprite_width => 32
show sprite_height => 16
show sprite_xoffset => 8
show sprite_yoffset => 4
show bbox_left => 4
show bbox_right => 35
show bbox_top => 16
show bbox_bottom => 31
set x add(x, 10)
show bbox_left => 14
show bbox_right => 45
set image_xscale 2
show image_xscale => 2
show sprite_width => 64
show sprite_xoffset => 16
show bbox_left => 6
show bbox_right => 69
set image_xscale 1
set image_index 5.7
set sprite_index 0
show image_index => 0
set image_index 3.9
set sprite_index 0
show image_index => 3.90
set image_speed 0.5
show image_speed => 0.50
show image_single => -1
set image_single 3
show image_index => 3
show image_speed => 0
show image_single => 3
set image_single -1
show image_speed => 1
show image_index => 3
set image_yscale -1.5
show image_yscale => -1.50
show sprite_height => -24
set image_angle 30
show image_angle => 30
set image_alpha 0.3
show image_alpha => 0.30
show image_blend => 16777215
set image_blend -1
show image_blend => 4294967295
show mask_index => -1
set mask_index 0.5
show mask_index => 0

# ---- Path and timeline ----
show path_index => -1
set path_position 1.5
show path_position => 1
set path_position -2
show path_position => 0
set path_positionprevious 0.25
show path_positionprevious => 0.25
set path_speed 4
show path_speed => 4
set path_scale 2
show path_scale => 2
set path_orientation 90
show path_orientation => 90
set path_endaction 2.5
show path_endaction => 2
show timeline_index => -1
set timeline_index 3
show timeline_index => 3
set timeline_position 12.5
show timeline_position => 12.50
set timeline_speed 2
show timeline_speed => 2
set timeline_running -1
show timeline_running => 0
set timeline_running 1
show timeline_running => 1
set timeline_loop 0.99
show timeline_loop => 1
set timeline_loop 0.5
show timeline_loop => 0

# ---- Engine-wide entries of the instance run ----
show async_load => -1
show iap_data => -1
show display_aa => 6
show ge(delta_time, 0) => 1
show webgl_enabled => 1

# ---- Physics body of self: angle 0.5 rad, at (3, 4) m, velocity (3, -1.5) m/s;
# the room's world has 0.1 m per pixel and the room speed is 30 ----
show phy_rotation => 28.65
show phy_position_x => 30
show phy_position_y => 40
show phy_angular_velocity => 57.30
show phy_linear_velocity_x => 30
show phy_linear_velocity_y => -15
show phy_speed_x => 1
show phy_speed_y => -0.50
show phy_angular_damping => 0.10
show phy_linear_damping => 0.20
show phy_bullet => 0
show phy_fixed_rotation => 0
show phy_active => 1
show phy_mass => 2
show phy_inertia => 0.60
show phy_com_x => 31.00
show phy_com_y => 42.00
show phy_speed => 1.12
show phy_dynamic => 1
show phy_kinematic => 0
show phy_sleeping => 0
show phy_position_xprevious => 29
show phy_position_yprevious => 38
show phy_collision_points => 2
show phy_collision_x[1] => 30
show phy_collision_y[1] => 40
show phy_col_normal_x[0] => 0
show phy_col_normal_y[0] => 1
set phy_rotation 90
show phy_rotation => 90
set phy_position_x 50
show phy_position_x => 50
set phy_position_y 7
show phy_position_y => 7
set phy_angular_velocity 180
show phy_angular_velocity => 180
set phy_speed_x 2
show phy_linear_velocity_x => 60
set phy_linear_velocity_y 10
show phy_linear_velocity_y => 10
set phy_speed_y -1
show phy_speed_y => -1
set phy_linear_velocity_x 30
show phy_speed_x => 1
set phy_angular_damping 0.75
show phy_angular_damping => 0.75
set phy_linear_damping 0.25
show phy_linear_damping => 0.25
set phy_bullet 0.5
show phy_bullet => 0
set phy_bullet 0.51
show phy_bullet => 1
set phy_fixed_rotation 1
show phy_fixed_rotation => 1
set phy_active 0
show phy_active => 0

# ---- Arguments of the running call ----
show argument_relative => 0
show argument_count => 0
show argument0 => undefined
expect "3"
expect "1"
expect "3"
expect "two"
expect "changed"
expect "101"
expect "undefined"
show scr_args(1, "two", 3) => changed
set arr[0] 10
set arr[1] 11
expect "99"
show scr_elem(arr) => 10
show arr[1] => 11

# ---- Constants and the game ----
show debug_mode => 1
show pointer_null => 0000000000000000
show pointer_invalid => FFFFFFFFFFFFFFFF
show undefined => undefined
show null =>
show game_id => 0
show game_guid =>
show game_display_name => Made with Tessellor: Vireon
show game_project_name =>
show game_save_id => /save/xel/
show working_directory => /games/xel/
show eq(temp_directory, temp_directory) => 1
show program_directory => /opt/xel

# ---- Room, score, lives, health ----
show room => 0
show room_first => 0
show room_last => 1
show transition_kind => 0
set transition_kind 3
expect "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() ."
show transition_kind => 0
set transition_steps 10
show transition_steps => 0
show score => 0
set score 2.5
show score => 2
set score 3.5
show score => 4
set score -0.5
show score => 0
show lives => -1
set lives 0
show lives => 0
set lives 1
set lives 0
expect "no more lives"
expect "100001"
expect "7"
expect "6"
expect "0"
expect "no more lives"
expect "100002"
expect "7"
expect "6"
expect "0"
set lives -1
show lives => -1
show health => 100
set health 5
set health 0
expect "no more health"
expect "100001"
expect "7"
expect "9"
expect "0"
expect "no more health"
expect "100002"
expect "7"
expect "9"
expect "0"
set health 5
set health nan
show health => NaN
show instance_count => 2
show instance_id[0] => 100001
show instance_id[1] => 100002
show instance_id[2] => -4
show instance_id => -4
show room_width => 640
set room_width 1023.5
show room_width => 1024
set room_height 479.5
show room_height => 480
show room_caption => Hall
set room_caption "Cave"
show room_caption => Cave
set room_caption 5
show room_caption =>
show room_speed => 30
set room_speed 59.5
show room_speed => 60
show room_persistent => 0
set room_persistent 0.5
show room_persistent => 0
set room_persistent 1
show room_persistent => 1
show background_color => 12632256
set background_color 16777215
show background_colour => 16777215
set background_colour -1
show background_color => 4294967295
show background_showcolor => 1
set background_showcolour 0
show background_showcolor => 0
show background_showcolour => 0
set background_showcolor 1
show background_showcolour => 1

# ---- Background slots ----
show background_visible[1] => 0
set background_visible[1] 1
show background_visible[1] => 1
show background_visible => 0
set background_foreground[2] 2
show background_foreground[2] => 1
show background_index[1] => -1
set background_index[1] 3.5
show background_index[1] => 4
show background_width[1] => 64
show background_height[1] => 32
show background_width => 0
show background_height[-1] => 0
set background_x[-1] 7.25
show background_x => 7.25
set background_y[1] 0.1
show background_y[1] => 0.10
show background_htiled[1] => 1
set background_htiled[1] 0
show background_htiled[1] => 0
set background_vtiled[9] 0
show background_vtiled => 0
set background_xscale[1] 2
show background_xscale[1] => 2
set background_yscale[1] 0.5
show background_yscale[1] => 0.50
set background_hspeed[1] -1.5
show background_hspeed[1] => -1.50
set background_vspeed[1] 3
show background_vspeed[1] => 3
show background_blend[1] => 16777215
set background_blend[1] -1
show background_blend[1] => -1
set background_alpha[1] 0.5
show background_alpha[1] => 0.50

# ---- Views ----
show view_enabled => 0
set view_enabled 1
show view_enabled => 1
show view_current => 0
set view_visible[1] -3
show view_visible[1] => 0
set view_visible[1] 1
show view_visible[1] => 1
set view_xview 100.5
show view_xview[0] => 100.50
show view_xview[9] => 100.50
set view_yview[1] 20
show view_yview[1] => 20
show view_wview[1] => 640
set view_wview[1] 320
show view_wview[1] => 320
show view_hview[1] => 480
set view_hview[1] 240.25
show view_hview[1] => 240.25
set view_xport[1] 10.5
show view_xport[1] => 10
set view_yport[1] 11.5
show view_yport[1] => 12
show view_wport[1] => 640
set view_wport[1] 320
show view_wport[1] => 320
set view_hport[1] 240
show view_hport[1] => 240
set view_angle[1] 45
show view_angle[1] => 45
show view_hborder[1] => 32
set view_hborder[1] 16
show view_hborder[1] => 16
set view_vborder[1] 8.5
show view_vborder[1] => 8
show view_hspeed[1] => -1
set view_hspeed[1] 4
show view_hspeed[1] => 4
show view_vspeed[1] => -1
set view_vspeed[1] 5
show view_vspeed[1] => 5
show view_object[1] => -1
set view_object[1] 0
show view_object[1] => 0
show view_surface_id[1] => -1
set view_surface_id[1] 7
show view_surface_id[1] => 7

# ---- Input ----
show mouse_x => 123.50
show mouse_y => 45
show mouse_button => 0
set mouse_button 2
show mouse_button => 2
set mouse_button 4
show mouse_button => 2
set mouse_lastbutton 3
show mouse_lastbutton => 3
show keyboard_key => 0
set keyboard_key 65.4
show keyboard_key => 65
set keyboard_key 300
show keyboard_key => 65
set keyboard_lastkey 66
show keyboard_lastkey => 66
set keyboard_lastchar "xyz"
show keyboard_lastchar => x
set keyboard_string "héllo"
show keyboard_string => héllo
set keyboard_string 5
show keyboard_string =>
show cursor_sprite => -1
set cursor_sprite 3.5
show cursor_sprite => 4
show show_score => 1
set show_score 0
show show_score => 0
show show_lives => 0
set show_lives 0.99
show show_lives => 1
show show_health => 0
set show_health -1
show show_health => 0
set show_health 1
show show_health => 1
show caption_score =>
set caption_score "Points: "
show caption_score => "Points: "
show caption_lives =>
set caption_lives "Ships: "
show caption_lives => "Ships: "
show caption_health => "Health: "
set caption_health "HP "
show caption_health => "HP "

# ---- Time, events, errors, device and platform ----
show fps => 60
show fps_real => 61.50
show ge(current_time, 0) => 1
show current_year => 2024
show current_month => 2
show current_day => 29
show current_weekday => 4
show current_hour => 13
show current_minute => 45
show current_second => 30
show event_action => 0
show secure_mode => 0
set error_occurred 0.4
show error_occurred => 0
set error_occurred 0.5
show error_occurred => 1
set error_last "boom"
show error_last => boom
show application_surface => -1
show os_type => 0
show os_device => -1
show ge(os_version, -1) => 1
show os_browser => -1
show browser_width => 800
show browser_height => 600

# ---- Variables by name ----
do variable_global_set("g_score", 5)
show global.g_score => 5
show variable_global_get("g_score") => 5
do variable_global_array_set("g_list", 2, "c")
show global.g_list[2] => c
show variable_global_array_get("g_list", 2) => c
do variable_global_array2_set("g_grid", 1, 2, "v")
show global.g_grid[32002] => v
show variable_global_array2_get("g_grid", 1, 2) => v
expect "ERROR!!! :: Array index >= 32000"
show variable_global_array_get("g_list", 32000) => undefined
do variable_local_set("hp", 7)
show hp => 7
show variable_local_get("hp") => 7
do variable_local_array_set("inv", 3, 9)
show inv[3] => 9
show variable_local_array_get("inv", 3) => 9
do variable_local_array2_set("inv2", 2, 1, 4)
show inv2[64001] => 4
show variable_local_array2_get("inv2", 2, 1) => 4
expect "ERROR!!! :: Array index >= 32000"
show variable_local_array2_get("inv2", 0, 32000) => undefined
show variable_local_get("x") => 22.50
do variable_local_set("score", 9)
show score => 9

# ---- Scripts ----
show script_exists(0) => 1
show script_exists(9) => 0
show script_get_name(1) => scr_elem
show script_name(0) => scr_args
show script_get_name(9) => <undefined>
show script_get_text(0) =>
show script_get_text(9) =>
show script_execute(2, 1, 2) => 3
show script_execute_builtin(2, 4, 5) => 9
expect "ERROR!!! :: Trying to execute non-existing script."
show script_execute_builtin(9, 1) => undefined
SCR_COUNT_EXPECT
show script_execute_builtin(3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19) => 15
do show_debug_overlay(1)
expect "116"
show scr_last(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16) => 16

# The request to go to room 1 is the last thing this entry does.
expect "room change request 1"
set room 1

run run_argument_fatal
expect "undefined"
expect "FATAL ERROR!!! :: illegal access of argument, argument is not provided to script"
expect "undefined"
show scr_bad(1, 2, 3) => 0

run run_room_speed_refused
expect "ERROR!!! :: Trying to set the room speed to a value <= 0."
expect "FATAL ERROR!!! :: Pop :: Execution Error - Variable set failed room_speed - read only variable?"
set room_speed 0.4

run run_after
show room_speed => 60

code on_no_lives
show "no more lives"
show id
show event_type
show event_number
show event_object

code on_no_health
show "no more health"
show id
show event_type
show event_number
show event_object

script scr_args
show argument_count
show argument0
show argument2
show argument[1]
set argument[1] "changed"
show argument1
set argument0 add(argument0, 100)
show argument0
show argument3
return argument1

script scr_elem
set argument0[1] 99
show argument0[1]
return argument0[0]

script scr_sum
return add(argument0, argument1)

script scr_count
SCR_COUNT_BODY
return argument_count

script scr_last
set argument15 add(argument15, 100)
show argument15
return argument_count

script scr_bad
show argument3
show argument[3]
return 0
'''


# The same kind of game for the runner executable: the body is instance
# 100001's creation code, and the room's creation code ends the headless run.
# It keeps to what the executable's start-up fixes (no physics body, no
# reports, no clock or folders).
SOURCE_E2E = r'''
instance hp
global g_score g_grid

run inst_main
show id => 100001
show object_index => 0
show x => 10
show y => 20
set x 12.5
show x => 12.50
show bbox_left => 12
show bbox_right => 12
set hspeed 3
set vspeed -4
show speed => 5
show direction => 53.13
set direction 450
show vspeed => -5
set alarm[12] 5
show alarm => 5
show alarm[1] => -1
set visible 0.5
show visible => 0
set visible -1
show visible => 1
set depth -10.5
show depth => -10.50
set timeline_running -1
show timeline_running => 0
set path_position 1.5
show path_position => 1
set image_blend -1
show image_blend => 4294967295
set image_single 3
show image_index => 3
show image_speed => 0
show image_number => 0
show sprite_width => 0
show async_load => -1
show iap_data => -1
show webgl_enabled => 1
show argument_count => 0
show argument0 => undefined
show debug_mode => 1
show game_display_name => Variables Game
show game_project_name => Variables
show game_id => 0
show room => 0
show room_first => 0
show room_last => 1
show room_caption => Hall
show room_width => 640
set room_speed 59.5
show room_speed => 60
show instance_count => 2
show instance_id[0] => 100001
show instance_id[1] => 100002
show instance_id[2] => -4
show view_wview => 320
show view_visible[0] => 1
show view_wport[0] => 640
set view_xview[9] 100.5
show view_xview => 100.50
show background_index[1] => -1
show background_width[1] => 0
set background_colour -1
show background_color => 4294967295
show score => 0
set score 2.5
show score => 2
set score 3.5
show score => 4
show lives => -1
set lives 0
show lives => 0
set lives 1
expect "no more lives"
expect "100001"
expect "no more lives"
expect "100002"
set lives 0
show health => 100
set health 5
expect "no more health"
expect "100001"
expect "no more health"
expect "100002"
set health 0
set transition_kind 3
show transition_kind => 0
show caption_health => "Health: "
set caption_score "Points: "
show caption_score => "Points: "
show show_score => 1
set keyboard_string "abc"
show keyboard_string => abc
set mouse_button 4
show mouse_button => 0
show fps => 0
show mouse_x => 0
set error_last "boom"
show error_last => boom
do variable_global_set("g_score", 5)
show global.g_score => 5
do variable_global_array2_set("g_grid", 1, 2, "v")
show global.g_grid[32002] => v
show variable_global_array2_get("g_grid", 1, 2) => v
do variable_local_set("hp", 7)
show hp => 7
show variable_local_get("x") => 12.50
show script_exists(0) => 1
show script_get_name(0) => scr_sum
show script_execute(0, 4, 5) => 9

run room_code
show "room code" => room code

code on_no_lives
show "no more lives"
show id

code on_no_health
show "no more health"
show id

script scr_sum
return add(argument0, argument1)
'''


# scr_count writes and reads every argument variable it was given (the
# numbers 1 to 15) and finds argument15 absent.
SCR_COUNT_BODY = "\n".join([f"set argument{k} add(argument{k}, 100)" for k in range(15)] +
                            [f"show argument{k}" for k in range(16)])
SCR_COUNT_EXPECT = "\n".join([f'expect "{k + 101}"' for k in range(15)] + ['expect "undefined"'])


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    source = SOURCE.replace("SCR_COUNT_BODY", SCR_COUNT_BODY).replace("SCR_COUNT_EXPECT", SCR_COUNT_EXPECT)
    program, expected = build(source)
    with open(os.path.join(folder, "vars.asm"), "w", encoding="utf-8") as f:
        f.write(program)
    with open(os.path.join(folder, "vars.expected"), "w", encoding="utf-8") as f:
        f.write(expected)
    program, expected = build(SOURCE_E2E)
    with open(os.path.join(folder, "vars_e2e.asm"), "w", encoding="utf-8") as f:
        f.write(program.replace("make_vars.py; expected output in vars.expected", "make_vars.py; expected output in vars_e2e.expected"))
    with open(os.path.join(folder, "vars_e2e.expected"), "w", encoding="utf-8") as f:
        f.write(expected)
    return 0


if __name__ == "__main__":
    sys.exit(main())
