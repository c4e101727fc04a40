; The runner's side of the scene benchmark, as a game's compiler would emit
; it. o_mover: every step x += 1 (wrapping at the room's right edge); its
; draw event, when the scene draws, is one of the two o_mover_draw entries.
; o_clock creates the movers, counts frames in its step event and, drawn
; after every mover (depth -1), reads a pixel back to wait for the frames
; drawn so far before it reads the clock: at frame WARMUP it starts, at
; frame LAST it prints the microseconds between and ends the game.
; bench/scene_events.cpp fills in COUNT, WARMUP and LAST.
.code o_mover_step
    push.v self.x
    push.e 1
    add.i.v
    pop.v.v self.x
    push.v self.x
    push.e 640
    set.i.v ge
    bf moved
    push.v self.x
    push.e 640
    sub.i.v
    pop.v.v self.x
moved:

.code o_mover_draw_rectangle
    ; draw_rectangle(x, y, x + 3, y + 3, false): a filled 4x4 square
    push.e 0
    conv.i.v
    push.v self.y
    push.e 3
    add.i.v
    push.v self.x
    push.e 3
    add.i.v
    push.v self.y
    push.v self.x
    call.i draw_rectangle, 5
    popz.v

.code o_mover_draw_sprite
    ; draw_sprite(global.spr, 0, x, y)
    push.v self.y
    push.v self.x
    push.e 0
    conv.i.v
    push.v global.spr
    call.i draw_sprite, 4
    popz.v

.code o_clock_create
    ; global.spr = sprite_add("sprite32.png", 1, false, false, 0, 0)
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.s "sprite32.png"
    conv.s.v
    call.i sprite_add, 6
    pop.v.v global.spr
    push.e 0
    conv.i.v
    pop.v.v global.frame
    ; for (i = 0; i < COUNT; i++) instance_create(i * 37 % 640, i * 53 % 480, o_mover)
    push.e 0
    conv.i.v
    pop.v.v local.i
more:
    push.v local.i
    push.i COUNT
    set.i.v lt
    bf created
    push.e 0
    conv.i.v
    push.v local.i
    push.e 53
    mul.i.v
    push.e 480
    mod.i.v
    push.v local.i
    push.e 37
    mul.i.v
    push.e 640
    mod.i.v
    call.i instance_create, 3
    popz.v
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b more
created:

.code o_clock_step
    push.v global.frame
    push.e 1
    add.i.v
    pop.v.v global.frame

.code o_clock_draw
    push.v global.frame
    push.i WARMUP
    set.i.v eq
    bf not_first
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_getpixel, 2
    popz.v
    call.i get_timer, 0
    pop.v.v global.start
not_first:
    push.v global.frame
    push.i LAST
    set.i.v eq
    bf not_last
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_getpixel, 2
    popz.v
    ; show_debug_message("frames_us " + string(get_timer() - global.start))
    push.s "frames_us "
    conv.s.v
    call.i get_timer, 0
    push.v global.start
    sub.v.v
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
not_last:
