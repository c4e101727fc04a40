; The debug overlay over a plain grey room: the step counts frames, saves
; the screen at the fourth step (the back buffer still holds the third
; frame, overlay included) and ends the game after more than a hundred
; frames, so that the frame-rate summary has figures.
.code overlay_create
    push.e 0
    conv.i.v
    pop.v.v self.steps
.code overlay_show_create
    ; steps = 0; show_debug_overlay(true)
    push.e 0
    conv.i.v
    pop.v.v self.steps
    push.e 1
    conv.i.v
    call.i show_debug_overlay, 1
    popz.v
.code overlay_step
    ; steps += 1
    push.v self.steps
    push.e 1
    add.i.v
    pop.v.v self.steps
    ; if (steps == 4) screen_save("shot.png")
    push.v self.steps
    push.i 4
    conv.i.v
    set.v.v eq
    bf after_shot
    push.s "shot.png"
    conv.s.v
    call.i screen_save, 1
    popz.v
after_shot:
    ; if (steps > 105) game_end()
    push.v self.steps
    push.i 105
    conv.i.v
    set.v.v gt
    bf step_end
    call.i game_end, 0
    popz.v
step_end:
; Text in the built-in font, saved at the third step; run twice in one
; process (the second run as the exit game, after the first run's texture
; table was freed), each run saving its own picture.
.code text_create
    push.e 0
    conv.i.v
    pop.v.v self.steps
.code text_draw
    ; draw_set_colour(c_white); draw_text(10, 20, "Hello")
    push.i 16777215
    conv.i.v
    call.i draw_set_colour, 1
    popz.v
    push.s "Hello"
    conv.s.v
    push.e 20
    conv.i.v
    push.e 10
    conv.i.v
    call.i draw_text, 3
    popz.v
.code text_step
    push.v self.steps
    push.e 1
    add.i.v
    pop.v.v self.steps
    push.v self.steps
    push.i 3
    conv.i.v
    set.v.v eq
    bf text_end
    ; screen_save(file_exists("text1.png") ? "text2.png" : "text1.png"); game_end()
    push.s "text1.png"
    conv.s.v
    call.i file_exists, 1
    conv.v.b
    bf first_run
    push.s "text2.png"
    conv.s.v
    call.i screen_save, 1
    popz.v
    b saved
first_run:
    push.s "text1.png"
    conv.s.v
    call.i screen_save, 1
    popz.v
saved:
    call.i game_end, 0
    popz.v
text_end:
