/*
 * Keeps sounds in one fixed array of records, threaded by index into a used list and a free list,
 * so adding a sound allocates nothing. Initialize sizes the array and puts every record on the
 * free list; AddSound moves one to the used list, and Update moves expired ones back. IsHeardFrom
 * runs Update before it walks the used list. A record is in exactly one list, and the live counts
 * have to change with each move between them.
 */
#include "zelm/agents/SoundManager.h"

#include "zelm/core/Attributes.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Memory.h"
#include "zelm/core/TimeManager.h"

namespace Zelm {

namespace {

CManager* CreateSoundManager() {
    return new CSoundManager;
}

// ReadParameter stores the value of name i in m_reserved[i], so reordering these names changes
// which count each key sets.
const char* const kReservedKeys[CSoundManager::kKindCount] = {
    "NbReservedSoundsCombat",  "NbReservedSoundsWorld",   "NbReservedSoundsPlayer",
    "NbReservedSoundsDanger",  "NbReservedSoundsCarcass", "NbReservedSoundsMeat",
    "NbReservedSoundsGarbage",
};

// The kind bits in the order of the live counts.
const int32_t kKindBits[CSoundManager::kKindCount] = {1, 2, 4, 32, 8, 16, 64};

} // namespace

CManagerClassInfo CSoundManager::s_classInfo("CSoundManager", CreateSoundManager, nullptr, 1,
                                             false);

CSoundManager::~CSoundManager() {
    FreeArray(m_records, static_cast<std::size_t>(m_recordCount));
}

// Matches whole values, not bit masks: 32 gives 3, while a combination such as 3 matches nothing
// and gives -1.
int32_t CSoundManager::KindIndex(int32_t kind) {
    for (int32_t i = 0; i < kKindCount; ++i)
        if (kKindBits[i] == kind)
            return i;
    return -1;
}

bool CSoundManager::Initialize(const CConfigNode* node) {
    m_maxWorldSounds = 64;
    for (int32_t& reserved : m_reserved)
        reserved = 1;
    m_lastUpdate = GetFrameStartTime();
    // The settings are judged before the old table is freed, so a rejected node leaves its records
    // allocated.
    if (!InitializeFromNode(*this, node) || !Validate() || m_maxWorldSounds > kMaxTableSize)
        return false;
    FreeArray(m_records, static_cast<std::size_t>(m_recordCount));
    // With the count at zero, a failed allocation leaves every index out of range, so AddSound
    // refuses and the list walks stop at once.
    m_recordCount = 0;
    m_records = AllocateArray<CSoundRecord>(static_cast<std::size_t>(m_maxWorldSounds));
    if (!m_records)
        return false;
    m_recordCount = m_maxWorldSounds;
    Empty();
    return true;
}

bool CSoundManager::ReadParameter(const CConfigNode* node) {
    const char* value = node->GetValue();
    if (!value)
        return false;
    if (EqualsIgnoreCase(node->GetTag(), "MaxWorldSounds")) {
        m_maxWorldSounds = ParseConfigInt(value);
        return true;
    }
    for (int32_t i = 0; i < kKindCount; ++i) {
        if (EqualsIgnoreCase(node->GetTag(), kReservedKeys[i])) {
            m_reserved[i] = ParseConfigInt(value);
            return true;
        }
    }
    return false;
}

bool CSoundManager::Validate() {
    // Summed in 64 bits because seven large 32-bit counts could overflow. The defaults give 7,
    // which fits in 64 records.
    int64_t sum = 0;
    for (int32_t reserved : m_reserved)
        sum += reserved;
    return m_maxWorldSounds >= 1 && sum <= m_maxWorldSounds;
}

void CSoundManager::Empty() {
    m_usedHead = -1;
    m_freeHead = m_recordCount > 0 ? 0 : -1;
    for (int32_t i = 0; i < m_recordCount; ++i) {
        CSoundRecord& record = m_records[i];
        record.position = kZeroVector;
        record.source = nullptr;
        record.kind = 0;
        record.loudness = 0;
        record.endTime = 0.0f;
        // Chains the records in index order: three records get next values 1, 2 and -1.
        record.next = i + 1 < m_recordCount ? i + 1 : -1;
    }
    for (int32_t& live : m_live)
        live = 0;
}

void CSoundManager::Reset() {
    m_lastUpdate = GetFrameStartTime();
    Empty();
}

void CSoundManager::Update() {
    const float now = GetFrameStartTime();
    if (m_lastUpdate == now)
        return;
    int32_t previous = -1;
    for (int32_t i = m_usedHead; i >= 0 && i < m_recordCount;) {
        CSoundRecord& record = m_records[i];
        // Read before the record is relinked, since joining the free list overwrites next.
        const int32_t next = record.next;
        if (record.endTime <= now && record.endTime != -1.0f) {
            // previous is the last record kept, so neighbouring expired records unlink correctly.
            // With a used list 4, 2, 7 and record 2 expired, record 4 is made to point at 7.
            if (previous < 0)
                m_usedHead = next;
            else
                m_records[previous].next = next;
            record.next = m_freeHead;
            m_freeHead = i;
            int32_t kind = KindIndex(record.kind);
            // Mirrors AddSound, which counts only kinds that have an index.
            if (kind >= 0)
                --m_live[kind];
        } else {
            previous = i;
        }
        i = next;
    }
    m_lastUpdate = now;
}

bool CSoundManager::AddSound(CEntity* source, const CVector3& position, int32_t kind,
                             int32_t loudness, float endTime) {
    if (m_freeHead < 0 || m_freeHead >= m_recordCount)
        return false;
    const int32_t i = m_freeHead;
    CSoundRecord& record = m_records[i];
    // The free head has to advance before next is reused for the used list. Both lists grow at the
    // head, so the newest sound is met first and the slot freed last is reused first.
    m_freeHead = record.next;
    record.position = position;
    record.source = source;
    record.kind = kind;
    record.loudness = loudness;
    record.endTime = endTime;
    record.next = m_usedHead;
    m_usedHead = i;
    int32_t index = KindIndex(kind);
    if (index >= 0)
        ++m_live[index];
    return true;
}

bool CSoundManager::IsHeard(const CSoundRecord& record, const CEntity& listener, float now) const {
    if (!(record.endTime > now))
        return false;
    const float d2 = SquaredDistance(record.position, listener.GetPosition());
    // Handled apart because the division below needs a nonzero distance.
    if (d2 == 0.0f)
        return record.loudness > 0;
    // Widened so that squaring a large loudness cannot overflow.
    const int64_t loudness = record.loudness;
    const float q = static_cast<float>(loudness * loudness) / d2;
    if (!(q > 0.0f))
        return false;
    const auto* hearing = listener.Attribute<CEntityHearingAcuteness>();
    if (!hearing)
        return true;
    // Amounts to distance < loudness * acuteness without a square root. Loudness 10 at distance 15
    // gives q = 100 / 225 and 1 / q = 2.25: acuteness 1 misses it, acuteness 2 hears it because
    // 2.25 < 4.
    return 1.0f / q < hearing->value * hearing->value;
}

bool CSoundManager::IsHeardFrom(const CEntity* listener, const CEntity* source) {
    Update();
    if (!listener)
        return false;
    const float now = GetFrameStartTime();
    for (int32_t i = m_usedHead; i >= 0 && i < m_recordCount; i = m_records[i].next) {
        const CSoundRecord& record = m_records[i];
        if (record.source == source && IsHeard(record, *listener, now))
            return true;
    }
    return false;
}

} // namespace Zelm
