-- The window helpers every menu script may use: positions inside the title
-- safe area, fonts, a registry of menus kept in sandboxes on `wm`, a
-- builder of window trees from nested templates, and builders of list boxes
-- made of rows and columns. Run at every start of the window manager.

function SAFEPOS(x, y)
  return { (TITLESAFE_X or 0) + x, (TITLESAFE_Y or 0) + y }
end

function POS(x, y)
  return { x, y }
end

function SIZE(x, y)
  return { x, y }
end

function SYSTEMFONT()
  return wm.GetResource("SystemFont")
end

function GETFONT(name)
  return wm.GetResource(name)
end

function AddPos(p1, p2)
  return { p1[1] + p2[1], p1[2] + p2[2] }
end

function AddPosAndMakeSafe(p1, p2)
  return SAFEPOS(p1[1] + p2[1], p1[2] + p2[2])
end

function MakeSafePos(p)
  return SAFEPOS(p[1], p[2])
end

-- Nothing in the GUI reads it; menu scripts may.
local directions = {}
if UPDOWN ~= nil then table.insert(directions, UPDOWN) end
if LEFTRIGHT ~= nil then table.insert(directions, LEFTRIGHT) end
DIRECTION = enum(directions)

wm._Menu = {}
wm._ActiveMenu = {}

function wm.LoadMenu(name, fileName)
  local box = Sandbox.GetSandbox(name)
  box:GetEnvironment().menuself = name
  wm._Menu[name] = box
  return box:DoFile(fileName)
end

function wm.GetMenu(name)
  local box = wm._Menu[name]
  if box == nil then ERROR("wm.GetMenu: menu '%s' not found", tostring(name)) end
  return box
end

function wm.DeleteMenu(name)
  wm._Menu[name] = nil
  collectgarbage("collect")
end

function wm.DeleteAll()
  wm._Menu = {}
  collectgarbage("collect")
end

local function ActiveIndex(window)
  for i, active in ipairs(wm._ActiveMenu) do
    if active == window then return i end
  end
  return nil
end

function wm.Activate(window)
  if ActiveIndex(window) then return end
  wm.ActivateWindow(window)
  table.insert(wm._ActiveMenu, window)
end

function wm.Deactivate(window)
  local i = ActiveIndex(window)
  if not i then return end
  wm.DeactivateWindow(window)
  table.remove(wm._ActiveMenu, i)
end

function wm.ClearActive()
  for _, window in ipairs(wm._ActiveMenu) do
    wm.DeactivateWindow(window)
  end
  wm._ActiveMenu = {}
  collectgarbage("collect")
end

function wm.ActivateMenu(name)
  local environment = wm.GetMenu(name):GetEnvironment()
  if type(environment.Init) == "function" then environment.Init() end
  if environment.ActiveWindows == nil then
    LOG("menu %s has no windows", tostring(name))
    return
  end
  for _, window in pairs(environment.ActiveWindows) do
    wm.Activate(window)
  end
  wm.EnterMenu(name)
end

function wm.DeactivateMenu(name)
  local environment = wm.GetMenu(name):GetEnvironment()
  if environment.ActiveWindows == nil then return end
  for _, window in pairs(environment.ActiveWindows) do
    wm.Deactivate(window)
  end
end

local actionNames = { "onAction", "onShow", "onHide", "onInit" }

function wm._ParseWindow(menu, parent, template)
  local class = template.Type
  if class == nil then
    LOG("window %s doesn't have type", tostring(template.Name or "unnamed"))
    return nil
  end
  template.Type = nil
  if parent ~= nil then
    if template.Font == nil then template.Font = parent.Font end
    template.Parent = parent
  end
  local actions = {}
  for _, name in ipairs(actionNames) do
    actions[name] = template[name]
    template[name] = nil
  end
  local children = template.Childs
  template.Childs = nil
  local window = class(template)
  for name, action in pairs(actions) do
    if type(action) == "function" then window[name] = action end
  end
  if children ~= nil then
    for _, child in ipairs(children) do
      wm._ParseWindow(menu, window, child)
    end
  end
  return window
end

function wm.GenerateMenu(name, template)
  local environment = Sandbox.GetSandbox(name):GetEnvironment()
  environment.ActiveWindows = {}
  for key, entry in pairs(template) do
    if type(entry) == "table" then
      environment.ActiveWindows[key] = wm._ParseWindow(name, nil, entry)
    end
  end
  collectgarbage("collect")
end

local function MakeListBox(params)
  local rows = params.NumRows
  local width = params.LeftPadding + params.RowWidth + params.RightPadding
  local height = params.TopPadding + params.RowHeight * rows + params.RowPadding * (rows - 1)
                 + params.BottomPadding
  local template = params.ListBoxTemplate
  if template.Parent == nil then
    template.Position = SAFEPOS(params.Left, params.Top)
  else
    template.Position = POS(params.Left, params.Top)
  end
  template.Size = SIZE(width, height)
  return ListBox(template)
end

-- Calls fill(row, i) for each row made into the list box.
local function MakeRows(listBox, params, fill)
  local template = params.RowTemplate
  template.Parent = listBox
  template.Size = SIZE(params.RowWidth, params.RowHeight)
  local y = params.TopPadding
  for i = 1, params.NumRows do
    template.Position = POS(params.LeftPadding, y)
    local row = addchild(_G[params.RowTemplateType](template))
    if params.RowTemplateCust ~= nil then params.RowTemplateCust(row, i) end
    if fill ~= nil then fill(row, i) end
    y = y + params.RowPadding + params.RowHeight
  end
end

function CreateSingleColoumnListBox(params)
  local listBox = MakeListBox(params)
  MakeRows(listBox, params)
  return listBox
end

function CreateMultiColoumnListBox(params)
  local listBox = MakeListBox(params)
  MakeRows(listBox, params, function(row, i)
    for j, column in ipairs(params.Coloumns) do
      local template = column.ColoumnTemplate
      template.Parent = row
      template.Name = column.Name .. string.format("_row%i", i)
      local cell = addchild(_G[column.ColoumnTemplateType](template))
      if column.ColoumTemplateCust ~= nil then column.ColoumTemplateCust(cell, i, j) end
    end
  end)
  return listBox
end
