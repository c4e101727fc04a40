; Draw order through the runner. Every drawing instance prints itself and
; fills the square (0, 0)-(3, 3) in its colour, so o_last (depth -100) reads
; back the colour of the last instance drawn before it. o_ctl (depth 100)
; draws first. The two o_child instances draw one after the other: in frame
; 1 the one at x 20 runs o_b's draw, inherited, which gives o_child the
; parent o_a, whose draw the child at x 10 then runs in the same frame; in
; frame 2 the one at x 20 runs o_a's draw, which takes the parent away, and
; the child at x 10 draws nothing. The o_a instance at x 30 moves to depth
; 50 in its draw of frame 1, which orders it from frame 2 on. o_hidden is
; invisible and never draws. The game ends in o_last's draw of frame 2.
.code o_a_draw
    push.s "a draw "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.i 255
    conv.i.v
    call.i draw_set_colour, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    push.v self.x
    push.e 30
    set.i.v eq
    bf a_done
    push.v global.frame
    push.e 1
    set.i.v eq
    bf a_done
    push.e 50
    conv.i.v
    pop.v.v self.depth
a_done:
    ; the child at x 20 takes its own object's parent away in frame 2
    push.v self.x
    push.e 20
    set.i.v eq
    bf a_parent
    push.v global.frame
    push.e 2
    set.i.v eq
    bf a_parent
    push.e -1
    conv.i.v
    push.e 2
    conv.i.v
    call.i object_set_parent, 2
    popz.v
a_parent:
.code o_b_draw
    push.s "b draw "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.i 16711680
    conv.i.v
    call.i draw_set_colour, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    ; the child at x 20 gives its own object the parent o_a in frame 1
    push.v self.x
    push.e 20
    set.i.v eq
    bf b_parent
    push.v global.frame
    push.e 1
    set.i.v eq
    bf b_parent
    push.e 0
    conv.i.v
    push.e 2
    conv.i.v
    call.i object_set_parent, 2
    popz.v
b_parent:
.code o_hidden_draw
    push.s "hidden draw"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.i 65280
    conv.i.v
    call.i draw_set_colour, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
.code o_ctl_create
    push.e 0
    conv.i.v
    pop.v.v global.frame
.code o_ctl_step
    push.v global.frame
    push.e 1
    add.i.v
    pop.v.v global.frame
.code o_ctl_draw
    push.s "ctl draw "
    conv.s.v
    push.v global.frame
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_last_draw
    push.s "pixel "
    conv.s.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    call.i draw_getpixel, 2
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v global.frame
    push.e 2
    set.i.v eq
    bf last_done
    call.i game_end, 0
    popz.v
last_done:
