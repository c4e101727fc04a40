; Arithmetic of typed slots and values, and its errors.
.instance arr

;! mixed => real 17.5
.code mixed
    push.d 2.5
    push.i 3
    mul.i.d
    push.e 10
    add.i.d
    conv.d.v
    ret.v

;! wrap => real -2147483648
.code wrap
    push.i 2147483647
    push.e 1
    add.i.i
    conv.i.v
    ret.v

;! longs => real 993
.code longs
    push.l 9007199254740993
    push.l 9007199254740000
    sub.l.l
    conv.l.v
    ret.v

;! division => real 3.5
.code division
    push.d 7
    push.e 2
    div.i.d
    conv.d.v
    ret.v

;! intdivision => real -3
.code intdivision
    push.i -7
    push.i 2
    div.i.i
    conv.i.v
    ret.v

;! overflowdivision => real -2147483648
.code overflowdivision
    push.i -2147483648
    push.i -1
    div.i.i
    conv.i.v
    ret.v

;! dividebyzero => error DoDiv :: Divide by zero
.code dividebyzero
    push.i 7
    push.i 0
    div.i.i

;! realdivisionbyzero => real inf
.code realdivisionbyzero
    push.d 1
    push.d 0
    div.d.d
    conv.d.v
    ret.v

;! values => real 12
.code values
    push.d 5
    conv.d.v
    push.d 7
    conv.d.v
    add.v.v
    ret.v

;! concat => string "abc"
.code concat
    push.s "ab"
    push.s "c"
    add.s.s
    conv.s.v
    ret.v

;! concatvalues => string "abcd"
.code concatvalues
    push.s "ab"
    conv.s.v
    push.s "cd"
    conv.s.v
    add.v.v
    ret.v

;! nullstring => string "x"
.code nullstring
    push.s null
    push.s "x"
    add.s.s
    conv.s.v
    ret.v

;! stringsub => error DoSub :: Execution Engine - Cannot operate on string type
.code stringsub
    push.s "ab"
    push.s "c"
    sub.s.s

;! mixedpair => error DoAdd :: Execution Error
.code mixedpair
    push.s "ab"
    push.e 1
    add.i.s

;! arrayadd => error DoAdd :2: illegal array use
.code arrayadd
    push.e 1
    conv.i.v
    push.e 0
    pop.v.v self.arr[]
    push.v self.arr
    push.e 1
    add.i.v

;! undefinedadd => error DoAdd :1: undefined value
.code undefinedadd
    push.e 1
    call.i record, 0
    add.v.i

;! mulmalformed => error Variable is malformed
.code mulmalformed
    push.e 1
    call.i null_value, 0
    mul.v.i

;! bool => bool true
.code bool
    push.b true
    conv.b.v
    ret.v

;! truncate => real -2
.code truncate
    push.d -2.9
    conv.d.i
    conv.i.v
    ret.v

;! float => real 2
.code float
    push.f 2.5
    conv.f.d
    conv.d.v
    ret.v

;! floatvalue => real 2.5
.code floatvalue
    push.f 2.5
    conv.f.v
    ret.v
