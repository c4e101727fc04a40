; Run twice in one process (-exit names the same game): the first run asks
; for a buffer save and ends before the answer can come; the second run must
; not be handed the first run's answer.
.code main_create
    push.e 0
    conv.i.v
    pop.v.v global.steps
    push.s "mark.txt"
    conv.s.v
    call.i file_exists, 1
    conv.v.b
    bt second
    push.s "mark.txt"
    conv.s.v
    call.i file_text_open_write, 1
    pop.v.v global.f
    push.v global.f
    call.i file_text_close, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 16
    conv.i.v
    call.i buffer_create, 3
    pop.v.v global.b
    push.s "grp"
    conv.s.v
    call.i buffer_async_group_begin, 1
    popz.v
    push.e 16
    conv.i.v
    push.e 0
    conv.i.v
    push.s "a.bin"
    conv.s.v
    push.v global.b
    call.i buffer_save_async, 4
    popz.v
    call.i buffer_async_group_end, 0
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
second:
    push.s "second run"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code main_step
    push.v global.steps
    push.e 1
    add.i.v
    pop.v.v global.steps
    push.v global.steps
    push.e 5
    set.i.v eq
    bf done
    call.i game_end, 0
    popz.v
done:
.code main_async
    push.s "async"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
