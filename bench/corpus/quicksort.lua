local floor = math.floor
local vals = {}
local function quick_sort(lo, hi)
  while lo < hi do
    local p = vals[floor((lo + hi) / 2)]
    local i, j = lo, hi
    while i <= j do
      while vals[i] < p do i = i + 1 end
      while vals[j] > p do j = j - 1 end
      if i <= j then
        vals[i], vals[j] = vals[j], vals[i]
        i = i + 1
        j = j - 1
      end
    end
    if j - lo < hi - i then
      quick_sort(lo, j)
      lo = i
    else
      quick_sort(i, hi)
      hi = j
    end
  end
end
local n = SIZE
local r = 7
local check = 0
for round = 1, 3 do
  for i = 1, n do
    r = (r * 16807) % 2147483647
    vals[i] = r % 1000000
  end
  quick_sort(1, n)
  for i = 2, n do if vals[i - 1] > vals[i] then check = check - 1000000000 end end
  check = check + vals[1] + vals[floor(n / 2) + 1] * 3 + vals[n] * 7
end
return check
