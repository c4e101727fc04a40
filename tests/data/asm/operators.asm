; The operators beyond add, sub, mul and div, and the conversions that the
; loop runs inline next to their handlers.

;! remreal => real 3
.code remreal
    push.d 7.9
    push.d 2.5
    rem.d.d
    conv.d.v
    ret.v

;! remzero => error DoRem :: Divide by zero
.code remzero
    push.d 7.9
    push.d 0.5
    rem.d.d

;! modneg => real -1.5
.code modneg
    push.d -7.5
    push.d 2
    mod.d.d
    conv.d.v
    ret.v

;! modint => real -1
.code modint
    push.i -7
    push.i 3
    mod.i.i
    conv.i.v
    ret.v

;! shl33 => real 2
.code shl33
    push.i 1
    push.i 33
    shl.i.i
    conv.i.v
    ret.v

;! shl64 => real 0
.code shl64
    push.l 1
    push.l 64
    shl.l.l
    conv.l.v
    ret.v

;! shl256 => real 1
.code shl256
    push.l 1
    push.l 256
    shl.l.l
    conv.l.v
    ret.v

;! shr => real -4
.code shr
    push.i -8
    push.i 1
    shr.i.i
    conv.i.v
    ret.v

;! shrunsigned => real 2147483644
.code shrunsigned
    push.i -8
    push.i 1
    shr.i.i unsigned
    conv.i.v
    ret.v

;! shrintreal => real 4294967292
.code shrintreal
    push.i -8
    push.d 1
    shr.d.i
    conv.d.v
    ret.v

;! andvalue => real 2
.code andvalue
    push.d 7
    conv.d.v
    push.i 2
    and.i.v
    ret.v

;! xorbools => bool true
.code xorbools
    push.b 1
    push.b 0
    xor.b.b
    conv.b.v
    ret.v

;! negzero => real -0
.code negzero
    push.d 0
    neg.d.d
    conv.d.v
    ret.v

;! negfloat => real -1.5
.code negfloat
    push.f 1.5
    neg.f.f
    conv.f.v
    ret.v

;! negstring => error DoNeg :: Execution Engine - Cannot operate on string type
.code negstring
    push.s "a"
    neg.s.s

;! notbool => bool false
.code notbool
    push.b 1
    not.b.b
    conv.b.v
    ret.v

;! notint => real -1
.code notint
    push.i 0
    not.i.i
    conv.i.v
    ret.v

;! repeat => string "ababab"
.code repeat
    push.i 3
    push.s "ab"
    mul.s.i
    conv.s.v
    ret.v

;! convtrue => bool true
.code convtrue
    push.s "true"
    conv.s.b
    conv.b.v
    ret.v

;! convTrue => bool false
.code convTrue
    push.s "True"
    conv.s.b
    conv.b.v
    ret.v

;! realtext => string "2.5"
.code realtext
    push.d 2.5
    conv.d.s
    conv.s.v
    ret.v

;! exponenttext => string "1e+020"
.code exponenttext
    push.d 1e20
    conv.d.s
    conv.s.v
    ret.v

;! longtext => string "-9007199254740993"
.code longtext
    push.l -9007199254740993
    conv.l.s
    conv.s.v
    ret.v

;! textreal => real 12.5
.code textreal
    push.s " 12.5abc"
    conv.s.d
    conv.d.v
    ret.v

;! texthex => real 0
.code texthex
    push.s "0x1A"
    conv.s.d
    conv.d.v
    ret.v

;! textinffloat => real 0
.code textinffloat
    push.s "information"
    conv.s.f
    conv.f.v
    ret.v

;! valuetextnan => real 0
.code valuetextnan
    push.s "nancy"
    conv.s.v
    conv.v.d
    conv.d.v
    ret.v

;! valuetextdecimal => real -250
.code valuetextdecimal
    push.s " -2.5e2e"
    conv.s.v
    conv.v.d
    conv.d.v
    ret.v

;! bigtoint => real -2147483648
.code bigtoint
    push.d 3e9
    conv.d.i
    conv.i.v
    ret.v

;! valuetobool => bool true
.code valuetobool
    push.d 0.6
    conv.d.v
    conv.v.b
    conv.b.v
    ret.v

;! halftobool => bool false
.code halftobool
    push.d 0.5
    conv.d.v
    conv.v.b
    conv.b.v
    ret.v

;! inttobool => bool false
.code inttobool
    push.i -1
    conv.i.b
    conv.b.v
    ret.v

;! tolerance => bool true
.code tolerance
    push.d 1
    conv.d.v
    push.d 1.00000000005
    set.d.v eq
    conv.b.v
    ret.v

;! fusedcompare => bool true
.code fusedcompare
.local x
    push.d 2.00000000001
    conv.d.v
    pop.v.v local.x
    push.v local.x
    push.e 2
    set.i.v eq
    conv.b.v
    ret.v
