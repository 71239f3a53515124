local n = SIZE
local a = {}
local r = 42
for i = 1, n do
  r = (r * 16807) % 2147483647
  a[i] = r % 100000
end
for i = 2, n do
  local v = a[i]
  local j = i - 1
  while j >= 1 and a[j] > v do
    a[j + 1] = a[j]
    j = j - 1
  end
  a[j + 1] = v
end
local check = 0
for i = 1, n do check = check + a[i] * ((i - 1) % 7) end
return check
