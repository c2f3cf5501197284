# Keeps the now-playing state file current from the system's media sessions (the ones the media
# keys and the volume overlay show), through the Windows Runtime media-session API.
#
# Writes one JSON object {"state", "app", "title", "artist"} to quorbit-nowplaying.json in the
# temporary directory whenever it changes, replacing the file in one step so a reader never sees
# half of it. Ends when the agent that started it (QUORBIT_AGENT_PID) has gone. What it prints
# lands in the helper log.
$ErrorActionPreference = 'Stop'
Add-Type -AssemblyName System.Runtime.WindowsRuntime

$asTask = [System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
    $_.Name -eq 'AsTask' -and $_.IsGenericMethod -and $_.GetParameters().Count -eq 1 -and
    $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1'
} | Select-Object -First 1

# The result of a Windows Runtime operation, waited for five seconds at most.
function Await($operation, [Type] $resultType) {
    $task = $asTask.MakeGenericMethod($resultType).Invoke($null, @($operation))
    if (-not $task.Wait(5000)) { throw 'the media session did not answer within 5 s' }
    $task.Result
}

$managerType = [Windows.Media.Control.GlobalSystemMediaTransportControlsSessionManager, Windows.Media.Control, ContentType = WindowsRuntime]
$propertiesType = [Windows.Media.Control.GlobalSystemMediaTransportControlsSessionMediaProperties, Windows.Media.Control, ContentType = WindowsRuntime]
$manager = Await ($managerType::RequestAsync()) $managerType

$stateFile = Join-Path ([System.IO.Path]::GetTempPath()) 'quorbit-nowplaying.json'
$utf8 = New-Object System.Text.UTF8Encoding $false
$agentPid = 0
[void][int]::TryParse($env:QUORBIT_AGENT_PID, [ref]$agentPid)

function Get-MediaState {
    $session = $manager.GetCurrentSession()
    if (-not $session) { return [ordered]@{ state = 'stopped'; app = ''; title = ''; artist = '' } }
    $state = switch ($session.GetPlaybackInfo().PlaybackStatus.ToString()) {
        'Playing' { 'playing' }
        'Paused' { 'paused' }
        default { 'stopped' }
    }
    $properties = Await ($session.TryGetMediaPropertiesAsync()) $propertiesType
    [ordered]@{
        state = $state
        app = [string]$session.SourceAppUserModelId
        title = [string]$properties.Title
        artist = [string]$properties.Artist
    }
}

# Written beside the state file, then swapped in: the agent reads either the old or the new one.
function Write-State([string] $json) {
    $temporary = "$stateFile.$PID.tmp"
    [System.IO.File]::WriteAllText($temporary, $json, $utf8)
    if (Test-Path -LiteralPath $stateFile) {
        [System.IO.File]::Replace($temporary, $stateFile, [NullString]::Value)
    } else {
        [System.IO.File]::Move($temporary, $stateFile)
    }
}

$written = $null
$lastProblem = $null
while ($agentPid -eq 0 -or (Get-Process -Id $agentPid -ErrorAction SilentlyContinue)) {
    try {
        $json = Get-MediaState | ConvertTo-Json -Compress
        if ($json -ne $written) {
            Write-State $json
            $written = $json
        }
        $lastProblem = $null
    } catch {
        # A player closing mid-query, or the agent reading the file at that moment: try again.
        if ($_.Exception.Message -ne $lastProblem) { Write-Output "now playing: $($_.Exception.Message)" }
        $lastProblem = $_.Exception.Message
    }
    Start-Sleep -Seconds 1
}
