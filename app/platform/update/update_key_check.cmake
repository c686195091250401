# The configure-time check of the update signing key: 44 Base64 characters for 32 bytes, a
# canonical Ed25519 encoding (y below the field prime 2^255 - 19) and none of the small-order
# points, which verify signatures made without any private key. Sets out to the problem, or to
# an empty text when the key is usable.
function(selvane_update_key_problem key out)
  set(${out} "" PARENT_SCOPE)
  string(LENGTH "${key}" length)
  # CMake's expressions have no counted repeats: the length is checked apart. The 43rd character
  # carries four bits of the key and two zero bits.
  if(NOT length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    set(${out} "must be 44 Base64 characters for a 32-byte Ed25519 key" PARENT_SCOPE)
    return()
  endif()
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(digits "0123456789abcdef")
  set(hex "")
  set(bits 0)
  set(count 0)
  foreach(i RANGE 0 42)
    string(SUBSTRING "${key}" ${i} 1 c)
    string(FIND "${alphabet}" "${c}" value)
    math(EXPR bits "(${bits} << 6) | ${value}")
    math(EXPR count "${count} + 6")
    if(count GREATER_EQUAL 8)
      math(EXPR count "${count} - 8")
      math(EXPR byte "(${bits} >> ${count}) & 255")
      math(EXPR bits "${bits} & ((1 << ${count}) - 1)")
      string(LENGTH "${hex}" done)
      if(done EQUAL 62)
        math(EXPR byte "${byte} & 127")  # the last byte's top bit is x's sign, not part of y
      endif()
      math(EXPR high "${byte} >> 4")
      math(EXPR low "${byte} & 15")
      string(SUBSTRING "${digits}" ${high} 1 h)
      string(SUBSTRING "${digits}" ${low} 1 l)
      string(APPEND hex "${h}${l}")
    endif()
  endforeach()
  # y in little-endian bytes, sign bit cleared: 0, 1, the two order-8 values, p - 1, p and p + 1.
  set(zeros "000000000000000000000000000000000000000000000000000000000000")
  set(ones "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")
  set(blocked
      "0000${zeros}" "0100${zeros}"
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"
      "ec${ones}7f" "ed${ones}7f" "ee${ones}7f")
  if(hex IN_LIST blocked)
    set(${out} "is a small-order Ed25519 point, which verifies signatures made without a private key" PARENT_SCOPE)
  elseif(hex MATCHES "^(e[d-f]|f[0-9a-f])${ones}7f$")
    set(${out} "is not a canonical Ed25519 encoding (y at or above the field prime)" PARENT_SCOPE)
  endif()
endfunction()
