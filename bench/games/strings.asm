; Numbers made text and measured, 5,000,000 times:
; var n = 0; for (var i = 0; i < 5000000; i++) n += string_length(string(i));
.code o_main_create
.local n i
    push.e 0
    conv.i.v
    pop.v.v local.n
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i 5000000
    set.i.v lt
    bf done
    push.v local.n
    push.v local.i
    call.i string, 1
    call.i string_length, 1
    add.v.v
    pop.v.v local.n
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v local.n
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
