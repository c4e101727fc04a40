; The last word is a push of a 32-bit integer whose operand flag (bit 30) is
; clear: run, it would read its operand from past the end of the code. The
; image is refused when it loads.
.code o_main_create
    push.s "never"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    .word 0x80020000
