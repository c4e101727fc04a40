; A counted loop over locals, 60,000,000 iterations:
; var s = 0; for (var i = 0; i < 60000000; i++) s += i;
.code o_main_create
.local s i
    push.e 0
    conv.i.v
    pop.v.v local.s
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 60000000
    set.i.v lt
    bf done
    push.v local.s
    push.v local.i
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.s
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
